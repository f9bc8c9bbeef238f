#pragma once
// The goals of a benchmark: each figure is printed against its goal as it is checked, and the
// last line says whether every goal was met or names the ones missed. The exit code follows the
// last line (0: every goal met), so that `make bench` can list the benchmarks that missed.
#include <cstdio>
#include <string>
#include <vector>

namespace plenkbench {

class Goals {
public:
    explicit Goals(std::string bench) : m_bench(std::move(bench)) {}

    // A figure that must stay under its limit.
    bool Under(const std::string& what, double value, double limit, const char* unit)
    {
        return Check(what, value, value < limit, "under", limit, unit);
    }
    // A figure that may reach its limit but not pass it.
    bool AtMost(const std::string& what, double value, double limit, const char* unit)
    {
        return Check(what, value, value <= limit, "at most", limit, unit);
    }
    // A figure that could not be measured counts as missed.
    void NotMeasured(const std::string& what, const std::string& why)
    {
        std::printf("  goal %-44s not measured: %s  MISSED\n", what.c_str(), why.c_str());
        m_missed.push_back(what + " (not measured)");
    }
    // A goal that was checked elsewhere (in a child process) and printed there.
    void MissedElsewhere(const std::string& what) { m_missed.push_back(what); }
    bool Met() const { return m_missed.empty(); }

    // Prints the last line and gives the exit code.
    int Finish() const
    {
        std::fflush(stdout);
        if (m_missed.empty()) {
            std::printf("%s: every goal met\n", m_bench.c_str());
            return 0;
        }
        std::string list;
        for (const std::string& m : m_missed)
            list += (list.empty() ? "" : "; ") + m;
        std::printf("%s: MISSED %zu goal(s): %s\n", m_bench.c_str(), m_missed.size(), list.c_str());
        return 1;
    }

private:
    bool Check(const std::string& what, double value, bool met, const char* how, double limit, const char* unit)
    {
        char figure[160];
        const std::string u = *unit ? std::string(" ") + unit : std::string();
        std::snprintf(figure, sizeof figure, "%.3g%s (goal %s %.3g%s)", value, u.c_str(), how, limit, u.c_str());
        std::printf("  goal %-44s %s  %s\n", what.c_str(), figure, met ? "met" : "MISSED");
        if (!met)
            m_missed.push_back(what + " " + figure);
        return met;
    }

    std::string m_bench;
    std::vector<std::string> m_missed;
};

} // namespace plenkbench
