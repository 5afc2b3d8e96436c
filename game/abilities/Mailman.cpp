#include "game/abilities/Mailman.h"

#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "game/units/BattleRules.h"
#include "game/units/Movement.h"
#include "game/weapons/AbilityEffects.h"

namespace game {

RAGTAG_REGISTER(Mailman);
void Mailman::Reflect(engine::ComponentBuilder<Mailman>& r) {
    r.field("movement", &Mailman::movement)
        .runtime("_audio", &Mailman::_audio)
        .field("mailEffect", &Mailman::mailEffect)
        .field("mailDamage", &Mailman::mailDamage)
        .runtime("mailCurrentCooldown", &Mailman::mailCurrentCooldown)
        .runtime("mailCooldown", &Mailman::mailCooldown)
        .field("mailCooldownMin", &Mailman::mailCooldownMin)
        .field("mailCooldownMax", &Mailman::mailCooldownMax)
        .op("SpawnMail", &Mailman::SpawnMail)
        .check([](const Mailman& m, engine::ContentCheck& c) {
            if (!m.movement) c.Fail("movement", "the mail carrier needs its unit");
        });
}

void Mailman::Start() {
    _audio = entity().GetComponent<engine::AudioSource>();
    DrawCooldown();
}

void Mailman::DrawCooldown() {
    mailCooldown = static_cast<float>(engine::Random::Range(mailCooldownMin, mailCooldownMax));
}

void Mailman::Update() {
    // The timer stands still before the fight, while idle and after death.
    if (!movement || movement->isDead || movement->isStandby) return;
    if (mailCurrentCooldown >= mailCooldown) return;
    mailCurrentCooldown += engine::Time::deltaTime();
    if (mailCurrentCooldown >= mailCooldown) SpawnMail();
}

void Mailman::SpawnMail() {
    BattleRules* battle = BattleRules::Current();
    Movement* victim = battle && movement ? battle->GetRandomTarget(movement->currTeam) : nullptr;
    // Nobody left to write to (the last enemy fell this very moment): no letter, no sound,
    // and the next one is tried after a fresh delay.
    if (victim) {
        if (_audio) _audio->Play();
        ShowAboveHip(mailEffect, *victim, LETTER_LIFETIME);
        WoundDirectly(*victim, mailDamage, movement->tally);
    }
    DrawCooldown();
    mailCurrentCooldown = 0;
}

}  // namespace game
