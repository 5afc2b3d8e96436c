#pragma once
// The renderer's global quality level: 0 low (no shadows), 1 medium (shadows), 2 high (soft
// shadows). The settings menu makes one active; it holds for every scene drawn afterwards.
// Anti-aliasing and post-processing are the camera's own switches.
namespace engine {

class QualitySettings {
public:
    static int GetQualityLevel();
    static void SetQualityLevel(int level);  // clamped to 0..2
};

}  // namespace engine
