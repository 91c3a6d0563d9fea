/*
 * Keeps one process-wide opener in a function-local static. open() uses that opener when one is
 * set and the default browser otherwise, and ScopedOpener swaps it in and restores the previous
 * one, so these scopes nest.
 */
#include "WebPages.h"

namespace WebPages
{
namespace
{
std::function<void(const juce::String&)>& installedOpener()
{
    static std::function<void(const juce::String&)> opener;
    return opener;
}
} // namespace

void open(const juce::String& address)
{
    if (auto& opener = installedOpener())
        opener(address);
    else
        juce::URL(address).launchInDefaultBrowser();
}

ScopedOpener::ScopedOpener(std::function<void(const juce::String&)> opener)
    : previous(std::exchange(installedOpener(), std::move(opener)))
{
}

ScopedOpener::~ScopedOpener()
{
    installedOpener() = std::move(previous);
}
} // namespace WebPages
