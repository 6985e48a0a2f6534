// veska-host: the command-line face of the host library.
//   veska-host info PATH    the descriptors, parameters and ports of a .clap file
//   veska-host check PATH   the strict host's checks; one line per violation
// Exit status 0 on success, 1 when the plug-in cannot be loaded or fails a check, 2 on misuse.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "veska_host/plugin_checks.hpp"
#include "veska_host/plugin_instance.hpp"
#include "veska_host/plugin_library.hpp"
#include "veska_host/plugin_report.hpp"
#include "veska_host/test_host.hpp"

namespace {

using namespace veska::host;

// Writes by length rather than up to a null byte, so text from a plug-in reaches the stream whole
// whatever bytes it holds.
void put(std::FILE* to, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), to);
}

int usage() {
    put(stderr, "usage: veska-host info PATH\n       veska-host check PATH\n");
    return 2;
}

int run_info(const std::string& path) {
    std::string error;
    const std::unique_ptr<PluginLibrary> library = PluginLibrary::try_open(path, error);
    if (library == nullptr) {
        put(stderr, "veska-host: " + error + "\n");
        return 1;
    }
    bool ok = true;
    // The report is printed before ok is looked at, so the part that could be described still
    // reaches stdout when the exit status is 1.
    put(stdout, describe_library(*library, ok));
    if (!ok) {
        put(stderr, "veska-host: " + path + ": some plug-ins could not be described\n");
    }
    return ok ? 0 : 1;
}

int run_check(const std::string& path) {
    std::string error;
    const std::unique_ptr<PluginLibrary> library = PluginLibrary::try_open(path, error);
    if (library == nullptr) {
        put(stderr, "veska-host: " + error + "\n");
        return 1;
    }
    Violations all = check_factory(*library);
    for (const clap_plugin_descriptor_t* d : library->descriptors()) {
        // Without an id there is nothing to create the plug-in by; check_factory reports null
        // descriptors and null ids itself.
        if (d == nullptr || d->id == nullptr) {
            continue;
        }
        // Declared before the instance, so it is destroyed after it and outlives the plug-in
        // created with it.
        TestHost host;
        std::unique_ptr<PluginInstance> instance =
            PluginInstance::try_create(*library, host, d->id);
        // init runs only if creation gave an instance. A failure becomes a violation and the loop
        // goes on, so one broken plug-in does not hide the results of the next.
        if (instance == nullptr || !instance->init()) {
            all.push_back(std::string(d->id) + ": cannot create and init");
            continue;
        }
        for (const std::string& v : check_all(*instance)) {
            all.push_back(std::string(d->id) + ": " + v);
        }
    }
    for (const std::string& v : all) {
        put(stdout, v + "\n");
    }
    put(stdout, all.empty() ? "ok\n" : "violations found\n");
    return all.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The program name, the command and one path make three; an unknown command passes through the
    // try block to the same usage answer.
    if (argc != 3) {
        return usage();
    }
    const std::string_view command = argv[1];
    try {
        if (command == "info") {
            return run_info(argv[2]);
        }
        if (command == "check") {
            return run_check(argv[2]);
        }
    } catch (const std::exception& e) {
        put(stderr, std::string("veska-host: ") + e.what() + "\n");
        return 1;
    }
    return usage();
}
