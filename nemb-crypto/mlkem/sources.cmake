# sources and tests of nemb-crypto/mlkem
