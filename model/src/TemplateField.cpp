// Fields inside formatted texts: the base that holds the owner locked.
#include "model/TemplateField.h"

namespace npoveq::model {

TemplateField::TemplateField(const CArxCountedRef<MFormattedText>& owner, memory_ref subref)
    : lock_(owner), subref_(subref) {}

TemplateField::~TemplateField() = default;

void TemplateField::Commit() { MarkTextChanged(GetOwner()); }

}  // namespace npoveq::model
