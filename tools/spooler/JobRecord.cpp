#include "JobRecord.h"

#include <map>
#include <sstream>

namespace lumo::spooler {
namespace {

std::string OneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

bool Number(const std::map<std::string, std::string>& fields, const char* key, uint64_t* value) {
    auto it = fields.find(key);
    if (it == fields.end() || it->second.empty() || it->second.size() > 20)
        return false;
    uint64_t n = 0;
    for (char c : it->second) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = n;
    return true;
}

} // namespace

std::string JobRecord::Serialize() const {
    std::ostringstream out;
    out << "id=" << id << "\n"
        << "printer=" << OneLine(printer) << "\n"
        << "document=" << OneLine(document) << "\n"
        << "datatype=" << OneLine(datatype) << "\n"
        << "user=" << OneLine(user) << "\n"
        << "uid=" << uid << "\n"
        << "machine=" << OneLine(machine) << "\n"
        << "priority=" << priority << "\n"
        << "submitted=" << submitted << "\n"
        << "size=" << size << "\n"
        << "complete=" << (complete ? 1 : 0) << "\n";
    return out.str();
}

std::optional<JobRecord> JobRecord::Parse(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    JobRecord r;
    uint64_t id = 0, uid = 0, priority = 0, submitted = 0, size = 0, complete = 0;
    if (!Number(fields, "id", &id) || !Number(fields, "uid", &uid) ||
        !Number(fields, "priority", &priority) || !Number(fields, "submitted", &submitted) ||
        !Number(fields, "size", &size) || !Number(fields, "complete", &complete) || id == 0 ||
        id > 0xFFFFFFFF || uid > 0xFFFFFFFF || priority > 99 || complete > 1 ||
        !fields.count("printer") || fields["printer"].empty())
        return std::nullopt;
    r.id = static_cast<DWORD>(id);
    r.printer = fields["printer"];
    r.document = fields["document"];
    r.datatype = fields["datatype"];
    r.user = fields["user"];
    r.uid = static_cast<uint32_t>(uid);
    r.machine = fields["machine"];
    r.priority = static_cast<DWORD>(priority ? priority : 1);
    r.submitted = static_cast<int64_t>(submitted);
    r.size = size;
    r.complete = complete == 1;
    return r;
}

} // namespace lumo::spooler
