/*
 * Reads the JSON output of a benchmark run into figures by name and field, holds them against the
 * fixed rows of kRows and prints the result as aligned text. PrintTable and PrintComparison share
 * the path: ReadFigures once for each file, Evaluate for each row, then the Show functions for the
 * cells. A missing figure travels as an empty optional from Lookup to the output, where it becomes
 * "-" or "?", so an incomplete run still prints all its rows.
 */
#include "Table.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

namespace {

// One line of the table: a measurement, and the floor it is held against.
struct Row {
    // Only rows with true enter the totals under the table.
    bool counts; // false: a figure for information, beside the goals
    const char* label;
    const char* measured;
    const char* floor; // null: the goal is on the figure itself
    // Has to be a key that ReadFigures keeps, which are "time", "rss_kb" and "cpu_percent";
    // another one would find no figure.
    const char* field; // "time" or a counter's name
    // With a floor, the highest ratio that still meets the goal; without one, a limit the figure
    // must stay below.
    double goal;
    const char* unit; // how the figure is shown: "time", "MB", "%"
};

// The names are matched exactly against what BaseName returns, so they have two parts and no
// options such as an iteration count. One measurement may stand in several rows, against different
// floors or with different fields.
constexpr Row kRows[] = {
    {true, "Auto Update cycle (in-process)", "cycle/program", "cycle/floor", "time", 1.1, "time"},
    {true, "start-up to shown main panel", "startup/program", "startup/bare_window", "time", 1.3,
     "time"},
    {true, "driver query over TCP socket", "socket_query/driver", "socket_query/floor", "time", 1.1,
     "time"},
    {true, "resident memory, main panel shown", "startup/program", "startup/bare_window", "rss_kb",
     1.3, "MB"},
    {true, "CPU while idle 10 s, Auto Update off", "idle_cpu/program", nullptr, "cpu_percent", 0.1,
     "%"},
    {false, "cycle, measurement taking 1 ms", "cycle_1ms/program", "cycle_1ms/floor", "time", 1.1,
     "time"},
    {false, "start-up vs a window showing text", "startup/program", "startup/bare_window_text",
     "time", 1.3, "time"},
    {false, "memory vs a window showing text", "startup/program", "startup/bare_window_text",
     "rss_kb", 1.3, "MB"},
};

// "startup/program/iterations:10/manual_time" is "startup/program".
std::string BaseName(const QString& runName) {
    const QStringList parts = runName.split('/');
    return parts.size() >= 2 ? (parts[0] + "/" + parts[1]).toStdString() : runName.toStdString();
}

// A unit not listed, "s" among them, is taken as seconds.
double SecondsPer(const QString& unit) {
    if (unit == "ns") {
        return 1e-9;
    }
    if (unit == "us") {
        return 1e-6;
    }
    if (unit == "ms") {
        return 1e-3;
    }
    return 1.0;
}

// The figures of one run, by benchmark name and field, times in seconds.
using Figures = std::map<std::string, std::map<std::string, double>>;

// Medians and single runs are gathered apart and joined at the end. Empty means the file could not
// be opened or holds no JSON object; an object without "benchmarks" gives an empty map, and its
// table shows no figures.
std::optional<Figures> ReadFigures(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench: cannot read %s\n", path.c_str());
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        std::fprintf(stderr, "bench: %s is no benchmark output\n", path.c_str());
        return std::nullopt;
    }
    // With repetitions, the median stands for a benchmark; without, the
    // mean of its runs.
    std::map<std::string, std::map<std::string, std::vector<double>>> runs;
    Figures medians;
    for (const QJsonValue& value : document.object().value("benchmarks").toArray()) {
        const QJsonObject entry = value.toObject();
        // A failed benchmark is left out, so its row shows "-" and not a misleading number.
        if (entry.contains("error_occurred") && entry.value("error_occurred").toBool()) {
            continue;
        }
        const std::string name = BaseName(entry.value("run_name").toString());
        const bool aggregate = entry.value("run_type").toString() == "aggregate";
        // The other aggregates, such as the mean or the deviation, would otherwise overwrite the
        // median under the same name.
        if (aggregate && entry.value("aggregate_name").toString() != "median") {
            continue;
        }
        std::map<std::string, double> fields;
        fields["time"] =
            entry.value("real_time").toDouble() * SecondsPer(entry.value("time_unit").toString());
        // Counters stand in the entry as plain keys beside the standard ones, so they are picked
        // by name.
        for (const QString& key : entry.keys()) {
            if (key == "rss_kb" || key == "cpu_percent") {
                fields[key.toStdString()] = entry.value(key).toDouble();
            }
        }
        for (const auto& [key, figure] : fields) {
            if (aggregate) {
                medians[name][key] = figure;
            } else {
                runs[name][key].push_back(figure);
            }
        }
    }
    Figures figures = medians;
    for (const auto& [name, fields] : runs) {
        // One median is enough to set aside all single runs of that benchmark; the two are not
        // mixed field by field.
        if (figures.count(name) != 0) {
            continue;
        }
        for (const auto& [key, values] : fields) {
            double sum = 0;
            for (double v : values) {
                sum += v;
            }
            // A key exists only once a value was pushed, so the size is at least 1. Runs of 2 ms
            // and 4 ms give 3 ms.
            figures[name][key] = sum / static_cast<double>(values.size());
        }
    }
    return figures;
}

// A null name is a row without a floor and gives the same empty result as a benchmark that did not
// run.
std::optional<double> Lookup(const Figures& figures, const char* name, const char* field) {
    if (name == nullptr) {
        return std::nullopt;
    }
    const auto run = figures.find(name);
    if (run == figures.end()) {
        return std::nullopt;
    }
    const auto figure = run->second.find(field);
    if (figure == run->second.end()) {
        return std::nullopt;
    }
    return figure->second;
}

// Times come in seconds and pick their unit by size: 0.00025 is "250.0 us", 0.0125 is "12.5 ms"
// and 1.5 is "1.50 s". "MB" takes kilobytes, so 51200 is "50.0 MB"; other units are shown as a
// percentage.
std::string Show(std::optional<double> value, const char* unit) {
    if (!value) {
        return "-";
    }
    char text[32];
    const std::string kind = unit;
    if (kind == "time") {
        const double s = *value;
        if (s < 1e-3) {
            std::snprintf(text, sizeof text, "%.1f us", s * 1e6);
        } else if (s < 1.0) {
            std::snprintf(text, sizeof text, "%.1f ms", s * 1e3);
        } else {
            std::snprintf(text, sizeof text, "%.2f s", s);
        }
    } else if (kind == "MB") {
        std::snprintf(text, sizeof text, "%.1f MB", *value / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.3f %%", *value);
    }
    return text;
}

struct Evaluated {
    std::optional<double> measured;
    std::optional<double> floor;
    std::optional<double> ratio; // measured / floor, or the figure itself
    // Empty when a figure is missing and the goal cannot be judged, which is not the same as a
    // goal missed.
    std::optional<bool> met;
};

// For 2.4 ms against a floor of 2.0 ms the ratio is 1.2, which meets a goal of 1.3 but not one of
// 1.1. A floor of zero leaves ratio and met empty, since nothing can be divided by it.
Evaluated Evaluate(const Figures& figures, const Row& row) {
    Evaluated e;
    e.measured = Lookup(figures, row.measured, row.field);
    e.floor = Lookup(figures, row.floor, row.field);
    if (row.floor == nullptr) {
        e.ratio = e.measured;
        if (e.measured) {
            e.met = *e.measured < row.goal;
        }
    } else if (e.measured && e.floor && *e.floor > 0) {
        e.ratio = *e.measured / *e.floor;
        e.met = *e.ratio <= row.goal;
    }
    return e;
}

std::string ShowRatio(const Row& row, std::optional<double> ratio) {
    // Without a floor the ratio is only a copy of the figure, which already has its own column.
    if (row.floor == nullptr || !ratio) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", *ratio);
    return text;
}

std::string ShowGoal(const Row& row) {
    char text[32];
    if (!row.counts) {
        return "(info)";
    }
    if (row.floor == nullptr) {
        std::snprintf(text, sizeof text, "< %g %%", row.goal);
    } else {
        std::snprintf(text, sizeof text, "<= %gx", row.goal);
    }
    return text;
}

const char* ShowMet(std::optional<bool> met) {
    if (!met) {
        return "?";
    }
    return *met ? "yes" : "NO";
}

} // namespace

int PrintTable(const std::string& jsonPath) {
    const std::optional<Figures> figures = ReadFigures(jsonPath);
    if (!figures) {
        return 1;
    }
    // The widths repeat those of the row format below; change both together or the columns no
    // longer line up.
    std::printf("%-38s %12s %12s %7s %9s %4s\n", "measurement", "measured", "floor", "ratio",
                "goal", "met");
    int met = 0;
    int known = 0;
    int goals = 0;
    for (const Row& row : kRows) {
        const Evaluated e = Evaluate(*figures, row);
        char line[160];
        std::snprintf(line, sizeof line, "%-38s %12s %12s %7s %9s %4s", row.label,
                      Show(e.measured, row.unit).c_str(), Show(e.floor, row.unit).c_str(),
                      ShowRatio(row, e.ratio).c_str(), ShowGoal(row).c_str(),
                      row.counts ? ShowMet(e.met) : "");
        std::string text = line;
        // An information row ends in an empty "met" cell padded with blanks, which are cut off
        // here.
        text.erase(text.find_last_not_of(' ') + 1);
        std::printf("%s\n", text.c_str());
        if (row.counts) {
            ++goals;
            // Counts rows that could be judged, so met <= known <= goals holds.
            known += e.met ? 1 : 0;
            met += e.met.value_or(false) ? 1 : 0;
        }
    }
    std::printf("goals met: %d of %d measured (%d goals)\n", met, known, goals);
    // Missed goals do not change the result; only an unreadable file does.
    return 0;
}

int PrintComparison(const std::string& before, const std::string& after) {
    // Both files are read before either is checked, so one call reports the problems of both.
    const std::optional<Figures> a = ReadFigures(before);
    const std::optional<Figures> b = ReadFigures(after);
    if (!a || !b) {
        return 1;
    }
    std::printf("A: %s\nB: %s\n", before.c_str(), after.c_str());
    std::printf("%-38s %12s %12s %8s %8s %8s %9s\n", "measurement", "A", "B", "change", "A ratio",
                "B ratio", "goal");
    for (const Row& row : kRows) {
        const Evaluated ea = Evaluate(*a, row);
        const Evaluated eb = Evaluate(*b, row);
        std::string change = "-";
        // A first figure of zero has no relative change and keeps the "-". From 2 ms to 2.5 ms is
        // 2.5 / 2 - 1, shown as "+25.0%".
        if (ea.measured && eb.measured && *ea.measured != 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%+.1f%%", (*eb.measured / *ea.measured - 1) * 100);
            change = text;
        }
        std::printf("%-38s %12s %12s %8s %8s %8s %9s\n", row.label,
                    Show(ea.measured, row.unit).c_str(), Show(eb.measured, row.unit).c_str(),
                    change.c_str(), ShowRatio(row, ea.ratio).c_str(),
                    ShowRatio(row, eb.ratio).c_str(), ShowGoal(row).c_str());
    }
    return 0;
}

} // namespace bench
