// EndingForTesting: the end mark taken away again, in the tests' library only (host_core_testing).
#include "host/core/EndingForTesting.h"

#include "host/core/EndingMark.h"

namespace host {

void ResumeAfterEndingForTesting() {
  ending::gMark.store(false);
  ending::gTaken.store(false);
  ending::gTakenBy.store(std::thread::id());
}

}  // namespace host
