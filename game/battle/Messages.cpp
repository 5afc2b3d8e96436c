// The short animated battle message: pops up with a sound, shrinks away again.
#include "engine/core/Entity.h"
#include "game/battle/BattleSystem.h"
#include "game/services/AudioManager.h"

namespace game {

using engine::Ease;
using engine::Tweens;

void BattleSystem::AnimateText(std::string _text, float durationShow, float durationClose,
                               std::string _audio) {
    if (isAnimatingInformation) return;
    isAnimatingInformation = true;

    AudioManager::Play(_audio);

    if (!informationText) return;
    engine::Transform& label = informationText->transform();
    // A new message takes over from the previous one's shrink instead of fighting it.
    Tweens::KillAll(informationText->entity());
    engine::Ref<BattleSystem> self(this);
    Tweens::Scale(label, 1, animationDuration * durationShow)
        .SetEase(Ease::OutCubic)
        .OnComplete([self, durationClose] {
            if (!self) return;
            self->isAnimatingInformation = false;
            if (self->informationText)
                Tweens::Scale(self->informationText->transform(), 0,
                              self->animationDuration * durationClose)
                    .SetEase(Ease::Linear);
        });
    informationText->text = _text;
}

}  // namespace game
