# sources and tests of nemb-crypto/wrap
