#pragma once
// The one error type of the engine: loaders, readers and checks throw it; each thread catches it
// at its top. The text is owned by the error, so later errors never overwrite earlier ones.
#include <stdexcept>
#include <string>

class KivError : public std::runtime_error {
public:
    explicit KivError(const std::string& text) : std::runtime_error(text) { }
    explicit KivError(const char* text) : std::runtime_error(text) { }
    ~KivError() override;
};
