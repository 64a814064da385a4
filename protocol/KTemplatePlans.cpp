/*
 * Builds a row's plan the first time it is asked for and returns that same plan on later calls,
 * found by a linear search that compares addresses. Reset must run before ForTemplate, because
 * settings_ starts out null.
 */
#include "protocol/KTemplatePlans.h"

void KTemplatePlans::Reset(const KSettings& settings) {
    settings_ = &settings;
    for (std::vector<Entry>& entries : templates_)
        entries.clear();
    fixedFormats_.clear();
}

const KTemplatePlan* KTemplatePlans::Find(const std::vector<Entry>& entries, const void* source,
                                          const row::Fills& fills) {
    for (const Entry& entry : entries) {
        if (entry.source == source && entry.fills == &fills)
            return entry.plan.get();
    }
    return nullptr;
}

const KTemplatePlan& KTemplatePlans::ForTemplate(TemplateId id, const row::Fills& fills) {
    std::vector<Entry>& entries = templates_[IndexOf(id)];
    if (const KTemplatePlan* plan = Find(entries, nullptr, fills))
        return *plan;
    const std::string& text = settings_->Template(id);
    // The source stays null since each template has its own list. The plan lives on the heap, so
    // references already returned survive the vector growing, until Reset.
    entries.push_back({nullptr, &fills, std::make_unique<KTemplatePlan>(text, true, fills)});
    return *entries.back().plan;
}

const KTemplatePlan& KTemplatePlans::ForFixedFormat(const char* format, const row::Fills& fills) {
    if (const KTemplatePlan* plan = Find(fixedFormats_, format, fills))
        return *plan;
    fixedFormats_.push_back({format, &fills, std::make_unique<KTemplatePlan>(format, false, fills)});
    return *fixedFormats_.back().plan;
}
