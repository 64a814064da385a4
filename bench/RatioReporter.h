// The console reporter of the benchmarks that print ratios after their table: it keeps the time
// of every benchmark, the median when repetitions were asked for, else the single run.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times_[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && !times_.contains(name))
                times_[name] = run.GetAdjustedRealTime();
        }
    }

    // Nothing when the benchmark did not run (a filter left it out) or took no time.
    std::optional<double> Time(const std::string& name) const {
        auto it = times_.find(name);
        if (it == times_.end() || it->second <= 0)
            return std::nullopt;
        return it->second;
    }

    std::optional<double> Ratio(const std::string& measured, const std::string& baseline) const {
        auto m = Time(measured);
        auto b = Time(baseline);
        if (!m || !b)
            return std::nullopt;
        return *m / *b;
    }

private:
    std::map<std::string, double> times_;
};
