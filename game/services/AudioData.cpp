/*
 * Registers the fields of one sound entry under the names by which they are addressed.
 */
#include "game/services/AudioData.h"

namespace game {

void AudioData::Reflect(engine::RecordBuilder<AudioData>& r) {
    r.field("Name", &AudioData::Name)
        .field("SoundClip", &AudioData::SoundClip)
        .field("SoundTypeEnum", &AudioData::SoundTypeEnum)
        .field("Volume", &AudioData::Volume);
}

}  // namespace game
