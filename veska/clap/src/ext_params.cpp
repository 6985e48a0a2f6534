// The CLAP parameters extension: answers from the cached descriptions and the parameter set.

#include <array>
#include <cstring>

#include "veska/clap/event_conversion.hpp"
#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"

namespace veska {

namespace {

// Serves parameter metadata, values and texts from the instance, translating our flags to CLAP's
// on the way. Metadata is read by list position, while values and texts are looked up by the
// parameter id that the metadata call hands out. A failed query answers false and leaves the
// output untouched. Host events enter through flush, which the instance carries out.
struct FlagMapping {
    std::uint32_t ours;
    std::uint32_t clap;
};

// Each of our flags and the CLAP flag a host sees for it. SPLITS_BLOCKS is ours alone.
constexpr std::array<FlagMapping, 6> CLAP_FLAGS{{
    {ParamFlags::AUTOMATABLE, CLAP_PARAM_IS_AUTOMATABLE},
    {ParamFlags::HIDDEN, CLAP_PARAM_IS_HIDDEN},
    {ParamFlags::READ_ONLY, CLAP_PARAM_IS_READONLY},
    {ParamFlags::BYPASS, CLAP_PARAM_IS_BYPASS},
    {ParamFlags::MODULATABLE, CLAP_PARAM_IS_MODULATABLE},
    {ParamFlags::MODULATABLE_PER_NOTE_ID, CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID},
}};

// A flag without a table row never reaches the host. The range adds flags of its own: an
// automatable Enum parameter ends up automatable, stepped and enum, an automatable Integer one
// automatable and stepped.
std::uint32_t clap_flags(const ParamInfo& info) noexcept {
    std::uint32_t flags = 0;
    for (const FlagMapping& m : CLAP_FLAGS) {
        if ((info.flags & m.ours) != 0) {
            flags |= m.clap;
        }
    }
    if (info.range.tag == ParamRange::Tag::Integer) {
        flags |= CLAP_PARAM_IS_STEPPED;
    } else if (info.range.tag == ParamRange::Tag::Enum) {
        // CLAP requires the stepped flag wherever the enum flag is set, so the two go together.
        flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
    }
    return flags;
}

std::uint32_t params_count(const clap_plugin_t* plugin) noexcept {
    return with_instance(plugin, std::uint32_t{0}, [](const ClapInstance& self) {
        return static_cast<std::uint32_t>(self.param_infos().size());
    });
}

bool params_get_info(const clap_plugin_t* plugin, std::uint32_t index,
                     clap_param_info_t* out) noexcept {
    return with_instance(plugin, false, [&](const ClapInstance& self) {
        if (out == nullptr || index >= self.param_infos().size()) {
            return false;
        }
        const ParamInfo& info = self.param_infos()[index];
        out->id = info.id;
        out->flags = clap_flags(info);
        // The cookie is CLAP's optional shortcut to a parameter; null means there is none and the
        // id alone identifies it.
        out->cookie = nullptr;
        copy_text(out->name, sizeof out->name, info.name);
        copy_text(out->module, sizeof out->module, info.group);
        out->min_value = info.range.min_value();
        out->max_value = info.range.max_value();
        out->default_value = info.default_value;
        return true;
    });
}

bool params_get_value(const clap_plugin_t* plugin, clap_id id, double* out) noexcept {
    return with_instance(plugin, false, [&](const ClapInstance& self) {
        if (out == nullptr) {
            return false;
        }
        // An id without a value gives an empty optional; answering false keeps that apart from a
        // real value of 0.
        const std::optional<double> value = self.params().get_plain(id);
        if (!value) {
            return false;
        }
        *out = *value;
        return true;
    });
}

bool params_value_to_text(const clap_plugin_t* plugin, clap_id id, double value, char* buffer,
                          std::uint32_t capacity) noexcept {
    return with_instance_guarded(plugin, "value_to_text", false, [&](const ClapInstance& self) {
        // Tested before any formatting: a capacity of 0 leaves no room even for a terminating
        // null.
        if (capacity == 0 || buffer == nullptr) {
            return false;
        }
        const std::optional<std::string> text = self.params().format_value(id, value);
        if (!text) {
            return false;
        }
        copy_text(buffer, capacity, *text);
        return true;
    });
}

// Hosts show our texts; reading them back is not offered, so the answer is always false.
bool params_text_to_value(const clap_plugin_t*, clap_id, const char*, double*) noexcept {
    return false;
}

void params_flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out) noexcept {
    // flush returns nothing, so this form of the guard takes no fallback answer.
    with_instance_guarded(plugin, "params_flush", [&](ClapInstance& self) { self.flush(in, out); });
}

} // namespace

const clap_plugin_params_t PARAMS_EXTENSION = {params_count,         params_get_info,
                                               params_get_value,     params_value_to_text,
                                               params_text_to_value, params_flush};

} // namespace veska
