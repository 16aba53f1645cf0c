# sources and tests of nemb-crypto/keccak
