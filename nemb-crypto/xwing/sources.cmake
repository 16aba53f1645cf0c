# sources and tests of nemb-crypto/xwing
