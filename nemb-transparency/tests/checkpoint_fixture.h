// A checkpoint signed with the hybrid scheme by the log key derived from the signing seed of 32
// bytes 0x11, for tests that reach the verifier through the C interface with a checkpoint of
// known bytes. The transparency unit tests check that signing the same body with that key
// reproduces these bytes exactly.
#pragma once

#include <cstdint>
#include <string_view>

namespace nemb::test {

constexpr uint8_t kCheckpointFixtureSeedByte = 0x11;
constexpr std::string_view kCheckpointFixtureKeyName = "example.com/nemb-log";
constexpr uint64_t kCheckpointFixtureTreeSize = 4096;
// The root hash is the 32 bytes 00 01 … 1F.
constexpr std::string_view kCheckpointFixtureBody =
    "example.com/nemb-log\n"
    "4096\n"
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n";

// The 1984-byte hybrid public key of the log, in hex.
constexpr std::string_view kCheckpointFixturePublicKeyHex =
    "c6e1f840d4f71234899393ec0132c328d6df5d14742551846d97d2f4821a0b1a8807926b3b374e8abf805fd390cc"
    "6e796a2481929f25fbdcc2fdcd275a3008751a77be5da9e80c38af9ea92a43eb0b0a63e191fe3476dc015df05f8c"
    "79776eff0a2df297255b1182a67ddf2fcdb47b05df6318c499c51bba1314a3d60166b9c6c4d6dc24b52f90e54bdc"
    "501321e55a5355c28ad784f16db48eb0d42623108c9a9aab4f7d0c0db51f80af58aa1a73323b172f87e7610ade6e"
    "fab9041d8bc82749683a1bc30539cfb32308c773f31efe9f21e7b0c3a599980fc3afef23eb9c4920415dee3026f9"
    "d23a837f66469f841d9b51eb74400a25cb9ebf156b8bebfe9e0e8d5bef88a47b9275d48ccbbdb7588dba54c091d7"
    "4cf6fadabcb6a8691e794617d64d19a6fb14a52434ef793cdf3056307a6347ca707f2eac91978a3f91563135d106"
    "20fe1d3fdd3409ab00b61f12c7b79e3af2b3d62a91a2830026a962e54658ef8428c983a24b42ab3b4b7a35050dc3"
    "0b944eda294a4ff9c693efad8e45b017f034a93169981f75098bd77416f8ef4cad9dff98dfaa2d45512f8085c0c4"
    "e30c080cf44b46b50f291d5dea67e413426b9c485bbfda3bd805804b65d37abc6350ba8b0c9d1980000f8f100e5e"
    "4c9697ed9cd135ef7e2df1994369b5adb47741617f1f017bf390bb31a7c01a4e12272de734c4bf1d4227794de99e"
    "7deec8326d5a21fbea7fc43e1a454fbbba113f88ad97a156ae219344ce075aa181d6de0e7552a0c359dc6b1baa03"
    "21505466b8873dca8fcf26ba760c80b441cbae4bf8592781da16c81aa7c2ba2de9ade3150e1d5457f65986213ba9"
    "51cbde9c073458ee0beab2a2e86bb2c40a08b609c9cbf4d8eac8e4826722bcbd52e5661898b10c93d152e864d938"
    "51265d6b1def925ad394bdcb58640c1c1045bb171da6ab0769fe0bf0d9e81a80de3ec212ea6f393b9bf98abdc335"
    "296263ee3f6f0ab6fedda17c25c3de26897c1fca8a9bb4385609e2f570eca9e2757d37ef4750f55089f95bb40732"
    "f0ed324609190b410a498fca58e625c0ddb6940dcea00053d6b99f1b34857b72e19e247f214837c9242362f92508"
    "0128fb1bfb15a52b721503b9a9e08e62587152b6f9e9aeadf20ce834b20197ff76eb5c1257356d7099bd8389f179"
    "04fd84dda861fe4586fe6d4903d18188ab67354e9b9f5917d93dbd862ee0fda1c7833c6582576d95ff75fc3c45fd"
    "603c9701739344d69baa0725cb831ddea1c9903c88d1c29d5bec17e76e97f2f3cc7de448e1485a3bfb8c6e8daaba"
    "b8189e60b1407b6c4de22ee2608525e68eecb9d1d74269bd98ce9630d3107f53ab5104fdab5ced49c2e0fe763f3d"
    "27a7e48883699bc6f24b145c82dbd44180b7c07908b8561fae9d363da9b93f454b92dbc4f10d3bb4bad82c7d0798"
    "02a897c82266d3420b896a71ea8243bfbdf11ae82262c9c3771b0fe70238756896b1bc1d2e6e275da32792d09dff"
    "385af66f1f8bdf849acf471185b5492f47fb5d5bbf877fba78a71569ddf8d9643cf2dc18bb3027f3cb526815eae6"
    "99ffd8739d8357e558e6a02ce669532b2854e0489420de8052627e631cf845ffe22f367912aadb17125b565228c7"
    "8850bf877f58d13f9184b1cddb247cebad7c87a1b47a83d51f61c42b476900d6b8f01cd54cec3fcb3d43f83c7ddb"
    "3854d95b5262448c4f2d494c99b833101d20c163b86b790fee76d5ad32a17028030b59196dd00d9440dd1ed19e23"
    "63dce5bc6a4a7601312a8c15ee48fb5bae016c05ec4c5c92c9ddd8cc193c58e791b596b9c5b27b71a348e8dc9377"
    "23ee2d2816c5ae115e8ea5112e1c98c1789b6d424af4c618d4ca62d275429b26158f4dce539237a4763bd29e9cb5"
    "d6e567089ed8787ca07414dd2fd3d0848827045fd2bda7c45c4f4471367681badbff7fd033507216825fb7b70a90"
    "c757044f763b7b1e6cfd564c8472e86c018ff925342f34f471fe9d897fb04a5bfd41f1abf5539a6965fcbaed803b"
    "aeacc1121574ea19189f38fa343427945415d65db8fdc9f5a7a61e025b3101dad8c6c8acd643bb8fd6983e92d2e3"
    "d08b7fdb3e7e50f7ca108eddb8abd35479d8b84f8a4068fb5e7b68bbd9c5abc3af627a12f8d0957a23ae6d2482ae"
    "f6d16e56b3d6f289b8b57f982f8e626f5a99f4b424f2f94bd33d052200f447375e6a96f623f9ee395cd2eeaf61ee"
    "4720a407b4b137e5225039eda949e9c8821ad548b8a91880d182661d534099f41dfcc1f85f6a8b3a6ff3d238370b"
    "c929fc1b36c3768cc2b3ef4f02ac324f1efc2cf17a6303e59b54d9e7684a62c31cacd1901d4435a867d6fa55be76"
    "baa8cbc28266c20cf54ee67a2b9c445aaf61c92d9962767eef74548323d999ca026cb5906000c2a6b9b6f8bf9312"
    "d3aaf003907813b781c099fc87b0986e5b0804026592d55a35e0aee5730381ef9c2e2eb49d12d7c07545a3aed522"
    "abd5f62236c4f56dc285393828dc5a32a51219d61d10ff90749fd17590fd254f19cb84a8652f9d0b59c5ff4c3af0"
    "7697d6acada570a756282f8e5fe2c8f7a5bbc157091b766f2924c0fa7f1681092d7ffa18525a4b5132c1a8420f17"
    "9b442761f144f52f50c4590acb3507f3bfd7e5021fbb2dddfa147f4711551290d3f12632cdaeacda29b2c484d942"
    "8045bf53030ceef9d02c958f5a13d52b34b5c6b18c5293f87e2d844f1ce581bbb358b0f03c572db7daa00405e3d9"
    "e8c1ffbd24558ca6a3775c9c974755afee6c374a54842ee50a2ca78b0fbf87de0ac2a48b131d754ea43ddd05c023"
    "d6aeaa93379b";

// The whole checkpoint: the body, a blank line and one signature line by the log key.
constexpr std::string_view kCheckpointFixtureText =
    "example.com/nemb-log\n"
    "4096\n"
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n"
    "\n"
    "\xE2\x80\x94 example.com/nemb-log "
    "y6SjdyR+Jask9t+nF6cqqh87tk1wLTz9HJT5tZ2r4S3WEzLuW56225aX1aDbw33r3Cg5OvVnpU3xh6vdeSxem5AquAJn"
    "llKq+n+wWrmeqom+nYNjRMU8If8/6n58y9VBTByyyoVrmgrn5GfONmLyS2lDtRlDFMIsZurnuIRWu+4kJVnsrGFJ6VCt"
    "4hHhN4cn+HPJvvU2UyOep7p21p5OklLGBD1Lrcu8EZ+BN8k2Hk6+mZKvVlfGIGLEnMFyQyZZqE6xWQLkr134Htfo3jRz"
    "UA6EakP3lZ6+/FIBnj+QKfvpe+Kajc1o62axPMwYi00l0Qnay35BOeVWmzadXyLYcZcWp91aTmfDHG8FhibLxVRsqqIg"
    "BzWrZS9Ii+apZfrGG1wY3jhL83zJBiCUiOMsdu6r21yWkirO4EdAwWfSvT5ce62m6z2/8QV9eKREI/XOfFr9zRWqXGzZ"
    "Vzcv3Hx1GtLYj7KclSKkADwLSv17rkwDx6oummU31xpDINjmbD2eEn0ePPdrKpOWFnup4QTRY/VxAlLNd62oWogTmUge"
    "1+r+gTIXdjNCoDOtDSo0k0gsiXxj94kQLe9XFrKG/5vBIhXgyf+WQ1Jz4DJqc0tc77OwHXyeFOOypsoA7gqP3BDUBQKR"
    "JbojyKKxa813MaUPEZ1VdnbGk5BZ92LWbnwetkGReRzJeJNJVbzVKkxSMobZzUv97ffNiH2Ww8MuyUg/zvnyyUUdAb0h"
    "VxXJ6hOPwhLVuP0NtsZJxA0J5xzeFqkOiv2mdsYYk41Cfb5bCBmi5TA3WqMMnc44qGw77OCiydX799OL8o5l+EKXg5EA"
    "Xof18AD/qAfJ+OiRghyPBIKe3BmGLzp8hhn623TaF4PhX6C6DwA2U0DcSydRPyqY1XoKmSMFO3dQ+0n2u0I5M+XFjA6+"
    "hIHY+ddnpCG5IXSOtBYJtq8wHejUHPFK9mWT9kn5ZlTuc0x+3pSJpU72ji/KeFORJ6rF7o9RpgY/DlZCvrA0PmpeY9qD"
    "b01SbF6hxMCBuXMLBTRJOR5PqOSTHPnGMWNgrMPvFjoW9YxkSDfMQQfbkS9dDvW8jg8wBUjq2MN0Q+NIVLMM6mdwt7rX"
    "b2yv3RIJ6iygZtCCsr4Lh2XbBYkyzvnKoOJHakho/p9e/Kn39MzuU4RG9lYoKcZny0ifASmzsonJfrdGK/UUYSB5ps3G"
    "r0gaulqTAJqiUDD61j+zJ8SYDWpXpWUkQ23sSE913A8BoVmOUInHQ4G5KduvGnYGVUhbMHrZhQyCFEIqFzkUEIg+OBoP"
    "8c0Xri5MGCJ00naGEACQKGunDH5aCdktbx8C4PJi2xo/7zJrR25Q3Af8MeYMmqaPLqpRgvhlrVjoL1SP9fIkUSWIxWh7"
    "nRNQdSK8cBHHLizxPRtVl7Cipbm/SSVAqL877UsqSeuOyZ19ZPFyM3W16FAqR1Py0R4hSG+bPwSTjeENp/ZT8IowxSMm"
    "TDk8X6I9Wwvj9TiexRLnLTG9VPmhUrXg4oFlz75On2CWr3jNwXT2D9yQSCfTsRXyFqjn8QtQDYWUYOZovYag2qWDdc2d"
    "ytdYitt66imqvW9r+4gpNtqBt4ynd7ES57KznihYt3e52lF82SUNxV1fHqPoCBXbpFEw4LGck1KDcn1V4wjgcJjpTW9E"
    "tA23LuIXPM8T+S12O553venZZKmQMCPN21hFcttonwa6A0+m5KU1l498OpnY31DTze8yAh+XUxqPBxzB9h0e/S596+CJ"
    "wJv+cIDmSLaokmnaK0YGH6b0ItU2UfdDb9OStqZ+3SnJTLIc/83pZQlXReKT6KVjNH5UJCH9aSf1gQNRwLGbpunTts+x"
    "zuJQB85LnMZTVJGVTSG8w9CbCDvRsBD1rqVp27FMn1QDW40Yy83qS7vf7sX+njGOsaXGUDxpRo0ofL/+xeHjvo9Dvvd2"
    "lWFjLZyg4K4YaClYYWfLRp9pxTk8ouf6b6tW70/oRbV41isv1Xkq53rM7Y9qb3HhlAISqdVerIm6yxhPij273uW5umWv"
    "M9UZOczP6xNiWa5MUOqoITrwfkQ5KYI3UpmNOXyewtZRfwOW00bhKHZYTqD4lHVQbuIjN1UdCS6v9wOw/wxwWvTn9Xud"
    "thDS3JQqy1W0muyKuCJ3Rl+RAiaPS/LUWGErXGkiigK1TFB0XUxh36+itEwfkoR2PB9h6eMJ0U03P9zpN2dVrsaIJ8ZC"
    "wl1o6/A13470Ted2uKJdGDc3G23oBtSJwmEonlTa8pB/PP2LsBGgdNffgKzQAXJ5V93BqM4+TTi8KlcTje5w0xmbYjQx"
    "NKCG5sYgklXlD8oVxbXrLsQgBhPTUntPTrt9qlpOBeJAlpmVi+Ucu8NGJegasnhSeQvNFtnGZJ9n6OzM6j9Xgj5W0Kou"
    "rUCE/CJB4pNsYnvh++Yg/cNusegz0jtecE/Hlonioqo0zLK2TlkYlN8NLlHaF4kE9xof0xRlxQtjhWD1YUJMA1Kl64Vt"
    "WBalet076J7ODmDxPqc4htB8mRSn6kCLPvxFWvCqNGp6CDG7qFwGia8uef3McfEFTyyFzChx1uJon9dLMAD6mlVvnQxk"
    "CyjmR3YyxyI1FqInRcp/hOWiZj+A+G1/08+zjOtKcNh8xh7KpzWkp6FjpKtsqJTrtlN7lz0OP2auNI58P2wjowsu8inE"
    "iEW5RCwccDUrlOJjt/hTD0TrO9DdZ3DCDcjNYr/4AmxdKQ4w3vTSDfhGFtzgIryChGFQ8wTPZBHXs253oakuWiuxiumY"
    "QjrsD20GJ7VWxLkFWf3R04HOl3cs2Cgqld/eSV3PajnbtzGl2v3uUlKi2ROqpQ2RI6DMFT/i7wGzOURGOH8njj+5tjTp"
    "dk+mKmPdZeO2+8WBt8LNolhoGlcYUg1BefhfaZNFQyL61v9PrcBw+V4XpgupcImk/FvSGJBNLvlZS40lGSe/wQMEXzLu"
    "D0aWvKiRPTVDQYrMY1MlmYmiRsOXq7+SCziq3v+aVA9xGgJEusnxDo9Q8jyM66R03BKa38knc5vA+EZ8vt8koY50B5uJ"
    "nmXAXcFUBBmPw0bFW8krrx0YT7W1EzLvFa5/ju2D1+8RGR0HJ/phkp/EQq2LTAdL1naCJGmnO1iNb0ZMxqakt3pg0r75"
    "9Zrqpe7ihDzy6CvNYwIaW3V3fE8UYXBn45yXirsYXXrUoGOXiDi81l/OCdL+hnR1ytzoxtP4+wwge3a1JPcE1LeX4FZ2"
    "mJ87UXeXV8ZyPX0MXBgHGcwmnQ7JZnWRKHNDlfFBEyor1icYo/FDfoiyaW95aRoeO29d71Muq+wf8KhgN452FLidpWJw"
    "Yi5PbHLGAK9PLYrU4FVGs29NPDl22+Rug553ixCGZNv0/Jf7Dr286kAPOOXPOvl4gqoSFeUaNmJMiUlWmFvWEuXe4L8R"
    "vI6dioLo3IuhyNNZ5niQZKnJd+avEuJlGGsNrM5L+qssTFqT9zxcTPrDyaI6KGDIkIZGPKZrGNTagmw2cXI4LbbW3Abb"
    "gmRvY+7ZFaZ+wEv7/I4UCgDQbupB9lfP+v58q1IEY0qubobXcuwhzrqyOfBhN4/ryXH4RlEHCpSLOOZPeBPCJRlb5tnA"
    "ylMEaXXzxIaB5j8FYOWiLhDZrPDUA0bQgzTjyW/Xmr6t3Z9mXcrVV1vlp0yBFka+lIhyuhar9b7+kk3m+/IBLvNe2PBm"
    "FUIcOR1gwo8QimmJLqHnNIp/sQopFTG7UUsOTJJW5aKJwJUBcnojp2Ggh/jmvGEnijHMLpRn6+oEni4f7yAwz3qnxizz"
    "EoC5y6ldmZFSVHIKMsxVyEoREf1LF1puHzn6QZbI3MbN0Znd+14RiNDq7o4Wew+nAG6i06Og8JcXnn21kNrTiEgqBbCA"
    "ebL/Hb5ALzuXrwFztX73OSqk1Mkska7mIvqLHWiRvsX8o9pTIFwAuwT5H4ah4ow1CUXFPYEI/dYJavGl4JOTSyOexPGa"
    "/p/wlOhQNhnkveIEq3oVMdo1beZ5XnxdoV0odiHNZLtFGlDE8LDdegNYfgflrdeBx3/G9ec76YkdEU9MigGOTMz2vQFp"
    "b57YCe1xdICL2wgZhrn5YaKu5nac3thEXBlifXcEabwRcyClV+15XvQm7mVuYpODtyU5r65H+jlJoDFp/YWxSbutFppX"
    "pLhDgF5jbQ9AOspV/fNDxe4Di32W8rSL52OeIu9hDFbbXAQnbRB1k0FDH2rb6rMf0UBkGlroGYCS9yhsAAnLqDDcU3J7"
    "fBI7+3ADnTkOhHDVCyQnq/I3b6hxl7Rdowwo4CVGXg8Ya989faYEhmZA91nPJVbhcgNUNG0xdb8zwF41rY8VC6AC0PFr"
    "/Iy5dQXmzShWiKcE6DTGAVfdtzfLjWQ/j1swFRDYyI8WqkIwkbxiavJoii8IevTHpYSOE3sc9MA+bDl+DYdyWrlhmRaz"
    "Uema8Q5acZafr8sHIkhldLw+cZDa3ucRFhpBfYCm2uEpZGVwcYW+L1LU7wAAAAAAAAAAAAAAAAAAAAAHDRMcIyc="
    "\n";

}  // namespace nemb::test
