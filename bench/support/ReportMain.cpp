// lumo-bench-report RESULTS MARKDOWN SVG [TITLE]: the table of every figure, anchor and
// ratio that the benchmark programs appended to RESULTS (see RatioReporter.h), as
// Markdown, and a chart of the ratios as SVG, for ./lumo bench --report.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string program, name, anchor;
    double median = 0, lowest = 0, highest = 0;
    size_t repetitions = 0;
    double ratio = 0, ratioLowest = 0, ratioHighest = 0;
};

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

std::string Time(double seconds) {
    char text[32];
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.3g s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.3g ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof text, "%.3g µs", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.3g ns", seconds * 1e9);
    return text;
}

std::string Ratio(double r) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", r);
    return text;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

void WriteMarkdown(const std::vector<Row>& rows, const std::string& title, const std::string& svg,
                   std::ostream& out) {
    out << "# " << title << "\n\n";
    out << "Medians over the repetitions, with the lowest and highest in brackets; a ratio is "
           "the median time over the median time of its anchor, measured in the same run "
           "(its bracket pairs the repetitions in order).\n\n";
    out << "![ratios](" << svg << ")\n\n";
    out << "| program | benchmark | time | spread | repetitions | anchor | ratio |\n";
    out << "|---|---|---|---|---|---|---|\n";
    for (const Row& r : rows) {
        out << "| " << r.program << " | `" << r.name << "` | " << Time(r.median) << " | "
            << Time(r.lowest) << " - " << Time(r.highest) << " | " << r.repetitions << " | ";
        if (r.anchor.empty())
            out << " | |\n";
        else
            out << "`" << r.anchor << "` | " << Ratio(r.ratio) << " x (" << Ratio(r.ratioLowest)
                << " - " << Ratio(r.ratioHighest) << ") |\n";
    }
}

// A bar a ratio on a logarithmic scale, with a line at 1 x.
void WriteSvg(const std::vector<Row>& rows, const std::string& title, std::ostream& out) {
    std::vector<const Row*> rated;
    for (const Row& r : rows)
        if (!r.anchor.empty() && r.ratio > 0)
            rated.push_back(&r);
    const int labelWidth = 520, chartWidth = 420, rowHeight = 18, top = 40;
    double highest = 10;
    for (const Row* r : rated)
        highest = std::max(highest, r->ratioHighest);
    double lowest = 0.1;
    for (const Row* r : rated)
        lowest = std::min(lowest, std::max(1e-3, r->ratioLowest));
    double span = std::log10(highest) - std::log10(lowest);
    auto x = [&](double ratio) {
        double v = std::max(ratio, lowest);
        return labelWidth + chartWidth * (std::log10(v) - std::log10(lowest)) / span;
    };
    int height = top + rowHeight * static_cast<int>(rated.size()) + 30;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << labelWidth + chartWidth + 60
        << "\" height=\"" << height << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out << "<text x=\"8\" y=\"18\" font-size=\"14\">" << Escaped(title)
        << " (ratio to the anchor, logarithmic)</text>\n";
    for (double mark : {0.1, 1.0, 2.0, 10.0, 100.0, 1000.0}) {
        if (mark < lowest || mark > highest)
            continue;
        out << "<line x1=\"" << x(mark) << "\" y1=\"" << top - 6 << "\" x2=\"" << x(mark)
            << "\" y2=\"" << height - 24 << "\" stroke=\"" << (mark == 1.0 ? "black" : "#ccc")
            << "\"/>\n<text x=\"" << x(mark) - 8 << "\" y=\"" << height - 10 << "\">" << mark
            << "x</text>\n";
    }
    for (size_t i = 0; i < rated.size(); ++i) {
        const Row& r = *rated[i];
        int y = top + rowHeight * static_cast<int>(i);
        out << "<text x=\"8\" y=\"" << y + 12 << "\">" << Escaped(r.program + " " + r.name)
            << "</text>\n";
        out << "<rect x=\"" << labelWidth << "\" y=\"" << y + 3 << "\" width=\""
            << std::max(1.0, x(r.ratio) - labelWidth) << "\" height=\"" << rowHeight - 6
            << "\" fill=\"" << (r.ratio <= 2 ? "#4a8" : "#d84") << "\"/>\n";
        out << "<line x1=\"" << x(r.ratioLowest) << "\" y1=\"" << y + rowHeight / 2 << "\" x2=\""
            << x(r.ratioHighest) << "\" y2=\"" << y + rowHeight / 2 << "\" stroke=\"black\"/>\n";
        out << "<text x=\"" << x(r.ratio) + 4 << "\" y=\"" << y + 12 << "\">" << Ratio(r.ratio)
            << "</text>\n";
    }
    out << "</svg>\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s RESULTS MARKDOWN SVG [TITLE]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "lumo-bench-report: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = Split(line);
        if (f.size() < 10)
            continue;
        Row r;
        r.program = f[0];
        r.name = f[1];
        r.median = std::stod(f[2]);
        r.lowest = std::stod(f[3]);
        r.highest = std::stod(f[4]);
        r.repetitions = std::stoul(f[5]);
        r.anchor = f[6];
        r.ratio = std::stod(f[7]);
        r.ratioLowest = std::stod(f[8]);
        r.ratioHighest = std::stod(f[9]);
        rows.push_back(r);
    }
    std::string title = argc > 4 ? argv[4] : "Benchmarks";
    std::string svgPath = argv[3];
    std::string svgName = svgPath.substr(svgPath.rfind('/') + 1);
    std::ofstream markdown(argv[2]), svg(svgPath);
    if (!markdown || !svg) {
        std::fprintf(stderr, "lumo-bench-report: cannot write %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    WriteMarkdown(rows, title, svgName, markdown);
    WriteSvg(rows, title, svg);
    return 0;
}
