// The process-wide current variable table and transfer record.
#include "algo/VariableTable.h"

namespace npoveq::algo {

VariableTable& CurrentVariableTable() {
  static VariableTable table;
  return table;
}

VariableTable& FormatterTable() {
  static VariableTable table;
  return table;
}

VariantValues& CurrentVariantValues() {
  static VariantValues record;
  return record;
}

}  // namespace npoveq::algo
