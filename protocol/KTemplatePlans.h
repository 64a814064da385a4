// The plans of one session's rows, worked out once for the settings of the moment: a template is
// found by its name and its row's fills, a fixed format by its address and its row's fills.
// Forgotten as a whole when the settings change. Used on the session's thread only.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "config/KSettings.h"
#include "config/TemplateId.h"
#include "protocol/KTemplatePlan.h"

class KTemplatePlans {
public:
    // Drops every plan; those made from now on read the templates of settings, which must stay
    // alive until the next Reset.
    void Reset(const KSettings& settings);

    const KTemplatePlan& ForTemplate(TemplateId id, const row::Fills& fills);
    const KTemplatePlan& ForFixedFormat(const char* format, const row::Fills& fills);

private:
    struct Entry {
        const void* source;
        const row::Fills* fills;
        std::unique_ptr<KTemplatePlan> plan;
    };
    static const KTemplatePlan* Find(const std::vector<Entry>& entries, const void* source,
                                     const row::Fills& fills);

    const KSettings* settings_ = nullptr;
    // By template; a template is shown by one row, now and then by two.
    std::array<std::vector<Entry>, kTemplateCount> templates_;
    std::vector<Entry> fixedFormats_;
};
