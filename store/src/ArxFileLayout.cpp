// Checks of counts and marks read from a store file.
#include "ArxFileLayout.h"

#include "store/ArxFailure.h"
#include "store/CArxStream.h"

namespace npoveq::store {

void ArxFailDamaged() { ArxFail(kArxFileFailed, kArxReadFailedMessage); }

void ArxCheckMark(CArxStream& stream, int32_t mark) {
  if (mark == 0) return;
  ArxCheckRead(mark >= kArxHeaderSize && mark % kArxExtentAlignment == 0 && mark < stream.GetLength());
}

void ArxCheckClassID(int32_t classID) { ArxCheckRead(ArxIsClassIDInRange(classID)); }

}  // namespace npoveq::store
