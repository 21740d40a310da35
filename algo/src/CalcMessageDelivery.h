// Inside the evaluator: a finished text handed straight to the message
// reporter, past the quiet flag and the message log (the number formatter's
// developer warnings).
#pragma once

namespace npoveq::algo {

void DeliverCalcMessage(const char* text);

}  // namespace npoveq::algo
