// Reading arbitrary enrolment requests: a request that decodes has a size within the layout's
// bounds and re-encodes to exactly its input; checking it against the sample identity fails or
// succeeds without faulting, and succeeds only for a request that names that identity; and an
// inspection accepts exactly the requests that verify for the identity they name.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-identity/enrolment_request.h"
#include "nemb-identity/tests/sample_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace id = nemb::identity;
  static const id::LinkHash identity_id = id::test::sample_identity().log.identity_id();

  const nemb::ByteView input(data, size);
  const auto request = id::decode_enrolment_request(input);
  if (!request) {
    nemb::check(request.error() == id::IdentityError::malformed_request(),
                "a request fails to decode only as malformed");
    return 0;
  }
  nemb::check(size >= id::kMinEnrolmentRequestSize && size <= id::kMaxEnrolmentRequestSize,
              "a decoded request has a size within its bounds");
  nemb::check(request->label.size() <= id::kMaxLabelSize, "a decoded label is within its limit");
  const nemb::Bytes encoded = id::encode_enrolment_request(*request);
  nemb::check(std::equal(encoded.begin(), encoded.end(), input.begin(), input.end()),
              "a decoded request re-encodes to its input");

  const auto verified = id::verify_enrolment_request(*request, identity_id);
  nemb::check(!verified || request->identity_id == identity_id,
              "a request verifies only for the identity it names");

  const auto inspected = id::inspect_enrolment_request(input);
  const bool verifies_for_its_own =
      id::verify_enrolment_request(*request, request->identity_id).ok();
  nemb::check(inspected.ok() == verifies_for_its_own,
              "an inspection accepts a request exactly when it verifies for the id it names");
  return 0;
}
