#pragma once

// The maker's web pages that the editor opens, and the one way it opens them.
// Tests install their own opener, so no test starts a browser.

#include <juce_core/juce_core.h>

#include <functional>

namespace WebPages
{
inline constexpr const char* makerHome = "https://veltdigital.example/";
inline constexpr const char* reverbUpgrade = "https://veltdigital.example/quorvale/upgrade";
inline constexpr const char* productOverview = "https://veltdigital.example/products";

// Opens the address in the default browser, or hands it to the installed
// test opener.
void open(const juce::String& address);

// Routes every open() to `opener` while it lives; the previous opener comes
// back when it goes.
class ScopedOpener
{
public:
    explicit ScopedOpener(std::function<void(const juce::String&)> opener);
    ~ScopedOpener();

private:
    std::function<void(const juce::String&)> previous;

    JUCE_DECLARE_NON_COPYABLE(ScopedOpener)
};
} // namespace WebPages
