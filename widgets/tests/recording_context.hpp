// An EditorContext for widget tests: values live in a map (normalized), every gesture call is
// recorded in order, and meters answer from a second map. Plain values and value texts answer
// from their own maps when a test fills them (else the normalized value and "value").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stub_params.hpp"
#include "veska/params/editor_context.hpp"

namespace widgets::test {

struct EditCall {
    enum class Kind { Begin, Set, End };
    Kind kind;
    std::uint32_t id;
    double value = 0.0; // Set only

    bool operator==(const EditCall&) const = default;
};

inline EditCall begin(std::uint32_t id) {
    return {EditCall::Kind::Begin, id};
}
inline EditCall set(std::uint32_t id, double v) {
    return {EditCall::Kind::Set, id, v};
}
inline EditCall end(std::uint32_t id) {
    return {EditCall::Kind::End, id};
}

// Shared by the context's operations; a test reads and writes it directly.
struct RecordedEdits {
    std::map<std::uint32_t, double> normalized;
    std::map<std::uint32_t, float> meters;
    std::map<std::uint32_t, double> plain;
    std::map<std::uint32_t, std::string> texts;
    std::vector<EditCall> calls;
};

inline veska::EditorContext recording_context(const std::shared_ptr<RecordedEdits>& rec,
                                              std::shared_ptr<veska::Params> params = nullptr) {
    auto ops = std::make_shared<veska::EditorContextOps>();
    ops->begin_edit = [rec](std::uint32_t id) { rec->calls.push_back(begin(id)); };
    ops->set_value = [rec](std::uint32_t id, double v) {
        rec->calls.push_back(set(id, v));
        rec->normalized[id] = v;
    };
    ops->end_edit = [rec](std::uint32_t id) { rec->calls.push_back(end(id)); };
    ops->request_resize = [](std::uint32_t, std::uint32_t) { return false; };
    ops->get_normalized = [rec](std::uint32_t id) {
        const auto it = rec->normalized.find(id);
        return it == rec->normalized.end() ? 0.0 : it->second;
    };
    ops->get_value = [rec](std::uint32_t id) {
        if (const auto p = rec->plain.find(id); p != rec->plain.end()) {
            return p->second;
        }
        const auto it = rec->normalized.find(id);
        return it == rec->normalized.end() ? 0.0 : it->second;
    };
    ops->format_value = [rec](std::uint32_t id) {
        const auto it = rec->texts.find(id);
        return it == rec->texts.end() ? std::string("value") : it->second;
    };
    ops->meter = [rec](std::uint32_t id) {
        const auto it = rec->meters.find(id);
        return it == rec->meters.end() ? 0.0f : it->second;
    };
    ops->custom_state = [] { return std::vector<std::uint8_t>{}; };
    ops->set_custom_state = [](std::vector<std::uint8_t>) {};
    ops->transport = [] { return veska::headless_transport(); };
    if (!params) {
        params = std::make_shared<veska::test::StubParams>();
    }
    return veska::EditorContext(std::move(ops), std::move(params));
}

} // namespace widgets::test
