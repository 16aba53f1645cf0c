#include "nemb-format/cbor_writer.h"

namespace nemb::format {

template class BasicCborWriter<Bytes>;
template class BasicCborWriter<SecretBytes>;

}  // namespace nemb::format
