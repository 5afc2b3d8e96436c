#pragma once
// The navigation mesh of a world (over Detour and its tile cache): one per world, baked by the
// active NavMeshSurface. Queries reuse the system's buffers, so a path costs no allocation
// beyond growing the caller's NavMeshPath the first time.
//
// Obstacles: enabling or disabling a NavMeshObstacle only queues the change. The queue is
// applied, in order and all at once, before the next path query or at the next physics step,
// whichever comes first; so a path asked for right after an obstacle appears already avoids it.
#include <memory>

#include "engine/core/Math.h"
#include "engine/core/World.h"

namespace engine {

class NavMeshSurface;
class NavMeshObstacle;
class NavMeshPath;

class NavSystem : public FrameSystem {
public:
    NavSystem();
    ~NavSystem() override;

    // Replaces the world's mesh with one baked from the scene for `surface`. False (with one
    // warning) when nothing could be built; the world then has no mesh.
    bool Build(NavMeshSurface& surface);
    // Drops the mesh if `surface` built it.
    void Release(const NavMeshSurface& surface);
    bool hasNavMesh() const;

    // See NavMeshAgent::CalculatePath; `who` names the asker in a warning.
    bool CalculatePath(Vec3 from, Vec3 to, NavMeshPath& path, const Entity* who);

    void AddObstacle(NavMeshObstacle& o);
    void RemoveObstacle(NavMeshObstacle& o);
    void RefreshObstacle(NavMeshObstacle& o);
    // Applies queued obstacle changes now (queries do this themselves).
    void UpdateObstacles();

    void OnPhysicsStep(float fixedDeltaTime) override;

    // Wall time spent in path queries and obstacle updates since the world started
    // (benchmarks).
    double busySeconds() const { return busySeconds_; }

    struct Impl;

private:
    void Unregister(NavMeshObstacle& o);
    void Carve(NavMeshObstacle& o);
    void ProcessRequests();
    std::unique_ptr<Impl> impl_;
    double busySeconds_ = 0;
};

}  // namespace engine
