/*
 * Keeps one list of registration entries sorted by group and slot, and registers the classes of
 * one group at a time by walking it. Subsystems must add their entries before the group they
 * belong to is run, because a run only visits what the list holds then.
 */
#include "engine/runtime/plugins/StartupRegistration.h"

#include "engine/runtime/app/CommandLine.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/plugins/Plugins.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {

void StartupRegistration::Add(const RegistrationEntry& entry)
{
    // Kept in slot order; entries of one slot keep the order they were added in.
    auto at = std::upper_bound(entries_.begin(), entries_.end(), entry, [](const auto& a, const auto& b) {
        // The group is compared first because slot numbers restart in each group: 30 is used in
        // all three.
        return a.group != b.group ? a.group < b.group : a.slot < b.slot;
    });
    entries_.insert(at, entry);
}

void StartupRegistration::Run(Plugins* root, RegistrationGroup group, uint32_t exclusionMask) const
{
    for (const RegistrationEntry& entry : entries_) {
        if (entry.group != group || (entry.exclusionBits & exclusionMask) != 0)
            continue;
        PluginNode* parent = root;
        if (entry.parentKey) {
            // Finds only nodes already registered, so a parent needs an earlier slot or a group
            // run before.
            parent = PluginNode::FindChild(root, entry.parentKey);
            if (!parent)
                continue;  // the parent's group was left out
        }
        entry.registerClass(parent);
    }
}

void StartupRegistration::RegisterEnginePlugins(Plugins* root) const
{
    Run(root, RegistrationGroup::Engine, 0);
}

void StartupRegistration::RegisterOptionalPlugins(Plugins* root, uint32_t exclusionMask) const
{
    Run(root, RegistrationGroup::Optional, exclusionMask);
}

void StartupRegistration::RegisterGamePlugins(Plugins* root, const char* commandLine) const
{
    const bool noSound = HasOption(commandLine, "-nosound");
    Math::SeedRandom(platform::MillisecondTicks());
    RegisterOptionalPlugins(root, noSound ? uint32_t(OptionalBit::Sound) : 0u);
    // The mask applies here too: a game entry carrying the Sound bit is skipped under "-nosound".
    Run(root, RegistrationGroup::Game, noSound ? uint32_t(OptionalBit::Sound) : 0u);
}

} // namespace Tessaly
