// lumo-rc: the resource compiler of the build. It turns the text sources of a module's
// resources (string table, version texts) into the resource section that the module file
// carries (format in docs/resources.md).
#include "ResourceSource.h"
#include "host/ResourceImage.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

std::string Formatted(const uint16_t v[4]) {
    char text[32];
    std::snprintf(text, sizeof text, "%01d.%02d.%01d.%03d", v[0], v[1], v[2], v[3]);
    return text;
}

int Fail(const std::string& text) {
    std::cerr << "lumo-rc: " << text << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"lumo-rc: compiles the resources of a module into its resource section"};
    std::string fileVersion, productVersion, fileType = "dll", versionTexts, output;
    std::vector<std::string> strings, defines;
    app.add_option("--file-version", fileVersion, "four numbers: 2.20.1.1")->required();
    app.add_option("--product-version", productVersion, "four numbers (default: the file version)");
    app.add_option("--file-type", fileType, "dll or app")->check(CLI::IsMember({"dll", "app"}));
    app.add_option("--strings", strings,
                   "string table sources; later ones replace texts of earlier ones");
    app.add_option("--version-texts", versionTexts, "the texts of the version record");
    app.add_option("--define", defines, "NAME=VALUE for ${NAME} in the version texts");
    app.add_option("-o,--output", output, "the resource section to write")->required();
    CLI11_PARSE(app, argc, argv);

    uint16_t file[4], product[4];
    if (!lumo::rc::ParseVersion(fileVersion, file))
        return Fail("bad file version '" + fileVersion + "'");
    if (productVersion.empty())
        productVersion = fileVersion;
    if (!lumo::rc::ParseVersion(productVersion, product))
        return Fail("bad product version '" + productVersion + "'");

    std::map<std::pair<DWORD, DWORD>, std::string> resources;
    std::string error;
    std::map<uint32_t, std::string> table;
    for (const std::string& path : strings) {
        std::string text;
        std::vector<lumo::rc::Entry> entries;
        if (!ReadFile(path, &text))
            return Fail("cannot read " + path);
        if (!lumo::rc::ParseEntries(text, path, &entries, &error) ||
            !lumo::rc::AddStrings(entries, path, &table, &error))
            return Fail(error);
    }
    for (const auto& [id, text] : table)
        resources[{winhost::host::kTypeString, id}] = text;

    winhost::host::VersionRecord version;
    version.fileVersionMS = (DWORD(file[0]) << 16) | file[1];
    version.fileVersionLS = (DWORD(file[2]) << 16) | file[3];
    version.productVersionMS = (DWORD(product[0]) << 16) | product[1];
    version.productVersionLS = (DWORD(product[2]) << 16) | product[3];
    version.fileType = fileType == "dll" ? 2 : 1;
    if (!versionTexts.empty()) {
        std::map<std::string, std::string> definitions = {{"FILE_VERSION", Formatted(file)},
                                                          {"PRODUCT_VERSION", Formatted(product)}};
        for (const std::string& d : defines) {
            size_t eq = d.find('=');
            if (eq == std::string::npos || eq == 0)
                return Fail("--define needs NAME=VALUE, not '" + d + "'");
            definitions[d.substr(0, eq)] = d.substr(eq + 1);
        }
        std::string text;
        std::vector<lumo::rc::Entry> entries;
        if (!ReadFile(versionTexts, &text))
            return Fail("cannot read " + versionTexts);
        if (!lumo::rc::ParseEntries(text, versionTexts, &entries, &error))
            return Fail(error);
        for (const lumo::rc::Entry& e : entries) {
            std::string value;
            if (!lumo::rc::Substitute(e.text, definitions, &value, &error))
                return Fail(versionTexts + ":" + std::to_string(e.line) + ": " + error);
            version.texts.emplace_back(e.key, value);
        }
    }
    resources[{winhost::host::kTypeVersion, winhost::host::kVersionId}] = version.Build();

    std::string section = winhost::host::ResourceImage::Build(resources);
    std::string old;
    if (ReadFile(output, &old) && old == section)
        return 0; // unchanged: the modules need no new link
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << section;
    if (!out)
        return Fail("cannot write " + output);
    return 0;
}
