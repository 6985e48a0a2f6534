// Sets VESKA_SCALE (or clears it, for nullptr) for a scope; cleared again at its end.
#pragma once

#include <cstdlib>

namespace veska::test {

class ScaleEnv {
public:
    explicit ScaleEnv(const char* value) {
        if (value != nullptr) {
            ::setenv("VESKA_SCALE", value, 1);
        } else {
            ::unsetenv("VESKA_SCALE");
        }
    }
    ~ScaleEnv() { ::unsetenv("VESKA_SCALE"); }
    ScaleEnv(const ScaleEnv&) = delete;
    ScaleEnv& operator=(const ScaleEnv&) = delete;
};

} // namespace veska::test
