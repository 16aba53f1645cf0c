#include "nemb-base/fault.h"

namespace nemb {

void fault(const char* what, SourceLocation where) { throw InternalFault(what, where); }

}  // namespace nemb
