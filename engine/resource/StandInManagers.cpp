/*
 * Builds a manager, a master and an instance class for each table row at compile time and queues
 * the managers for startup registration. The row index is the template parameter that ties the
 * three classes together, so a new row needs no new code here. When a manager registers its
 * plug-ins, it puts its two child classes below itself.
 */
#include "engine/resource/StandInManagers.h"

#include "engine/resource/EntityResource.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/plugins/Plugins.h"

#include <type_traits>
#include <utility>

namespace Tessaly {
namespace {

// Being constexpr, its result can be used in a template argument, which is how entityResources
// picks the base classes below.
template <int Row>
constexpr const StandInManagerRow& RowOf()
{
    return kStandInManagerRows[Row];
}

template <int Row>
using MasterBase = std::conditional_t<RowOf<Row>().entityResources, EntityResource, Resource>;
template <int Row>
using InstanceBase = std::conditional_t<RowOf<Row>().entityResources, EntityResourceInstance, ResourceInstance>;
template <int Row>
using ManagerBase = std::conditional_t<RowOf<Row>().entityResources, EntityResourceManager, ResourceManager>;

template <int Row>
class StandInInstance : public InstanceBase<Row> {
    TESSALY_CLASS_AS(StandInInstance, RowOf<Row>().instanceKey)
};

template <int Row>
class StandInMaster : public MasterBase<Row> {
    TESSALY_CLASS_AS(StandInMaster, RowOf<Row>().masterKey)

public:
    // Must match the key StandInInstance is registered under; both read it from the same row.
    const char* GetInstanceTypeKey() const override { return RowOf<Row>().instanceKey; }
};

template <int Row>
class StandInManager : public ManagerBase<Row> {
    TESSALY_CLASS_AS(StandInManager, RowOf<Row>().managerKey)

public:
    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetResourceType() const override { return RowOf<Row>().resourceType; }
    bool HasResourceFile() const override { return true; }
    void RegisterPlugins() override
    {
        RegisterPlugin<StandInMaster<Row>>(this);
        RegisterPlugin<StandInInstance<Row>>(this);
    }
};

// The comma fold adds the rows from left to right, in table order.
template <std::size_t... Rows>
void AddRows(StartupRegistration& registration, std::index_sequence<Rows...>)
{
    (registration.Add({RowOf<Rows>().group, RowOf<Rows>().slot, nullptr, &RegisterClass<StandInManager<Rows>>,
                       RowOf<Rows>().exclusionBits}),
     ...);
}

} // namespace

void AddStandInManagerRegistrations(StartupRegistration& registration)
{
    AddRows(registration, std::make_index_sequence<std::size(kStandInManagerRows)>());
}

} // namespace Tessaly
