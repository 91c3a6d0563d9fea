#pragma once

// Helpers shared by the editor tests: menus as text, child lookup by name,
// the message loop. Each test run keeps its settings and user presets in a
// temporary folder of its own (EditorTestMain.cpp).

#include "plugin/NorvaneAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One line per item: "[header]", "---", "text=id", sub-menus as "name>{...}";
// ticked items end in "*", disabled ones in "(off)".
inline juce::String describeMenu(const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add("---");
        else if (item.isSectionHeader)
            lines.add("[" + item.text + "]");
        else if (item.subMenu != nullptr)
            lines.add(item.text + ">{" + describeMenu(*item.subMenu).replace("\n", ", ") + "}");
        else
            lines.add(item.text + "=" + juce::String(item.itemID) + (item.isTicked ? "*" : "") +
                      (item.isEnabled ? "" : "(off)"));
    }
    return lines.joinIntoString("\n");
}

template <typename ComponentType = juce::Component>
ComponentType* findChild(juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getName() == name)
            return dynamic_cast<ComponentType*>(child);
        if (auto* found = findChild<ComponentType>(*child, name))
            return found;
    }
    return nullptr;
}

template <typename ComponentType> ComponentType* findChildOfType(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<ComponentType*>(child))
            return found;
    return nullptr;
}

// Runs the message loop, so that asynchronous notifications and timers fire,
// until done() holds, and says whether it did. The limit only ends a wait for
// an event that never comes, so that the test fails instead of hanging; it is
// no measure of how soon the event must come.
template <typename Predicate> bool runMessageLoopUntil(Predicate&& done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

inline juce::Colour pixel(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y);
}
