#include "game/weapons/VekoScript.h"

#include "engine/render/Effects.h"
#include "game/units/Movement.h"

namespace game {

RAGTAG_REGISTER(VekoScript);
void VekoScript::Reflect(engine::ComponentBuilder<VekoScript>& r) {
    r.base<WeaponParent>()
        .field("otherVekoScript", &VekoScript::otherVekoScript)
        .runtime("IsSwinging", &VekoScript::IsSwinging)
        .runtime("_audio", &VekoScript::_audio)
        .field("IsMaster", &VekoScript::IsMaster)
        .runtime("HasSendStats", &VekoScript::HasSendStats)
        .check([](const VekoScript& v, engine::ContentCheck& c) {
            if (!v.IsMaster) return;
            // A leading blade that leads itself, or another leader, would swing back and forth
            // between the two for ever.
            if (!v.otherVekoScript)
                c.Fail("otherVekoScript", "the leading blade needs its partner");
            if (v.otherVekoScript.get() == &v)
                c.Fail("otherVekoScript", "the leading blade cannot be its own partner");
            if (v.otherVekoScript->IsMaster)
                c.Fail("otherVekoScript", "the partner of a leading blade must not lead too");
        });
}

void VekoScript::Start() {
    Initialize();
    _audio = entity().GetComponent<engine::AudioSource>();
    // The unit's start writes the record into its weapon, the leader; a leader that starts
    // first finds its unit above. The partner only ever gets it from the leader.
    if (IsMaster) FindOwner();
    if (IsMaster && !HasSendStats && otherVekoScript) {
        otherVekoScript->stats = stats;
        HasSendStats = true;
    }
}

void VekoScript::Update() {
    // A blade without the unit's record is inert.
    if (stats) CountCooldown();
}

void VekoScript::WhenAttack() {
    // The partner swings first, if its own cooldown allows; it never swings on its own. A
    // partner that leads too (or this blade itself) would call back here without end.
    VekoScript* partner = otherVekoScript.get();
    if (IsMaster && partner && partner != this && !partner->IsMaster) partner->Attack();
    SwingingDuration();
}

void VekoScript::SwingingDuration() {
    IsSwinging = true;
    // A new swing gets its own full window, not the end of an older one.
    if (swingRoutine_) StopRoutine(swingRoutine_);
    swingRoutine_ = StartRoutine(CooldownDuration * 0.5f, [this] {
        IsSwinging = false;
        swingRoutine_ = 0;
    });
}

void VekoScript::OnTriggerEnter(engine::Collider& other) {
    if (!stats) return;
    if (other.entity().CompareTag(TeamName(stats->currTeam)) || !IsSwinging) return;
    if (Movement* unit = other.entity().GetComponentInParent<Movement>()) {
        if (_audio) _audio->Play();
        engine::effects::Burst(engine::BurstKind::Sparks, transform().position());
        if (unit->smr) unit->smr->Flash();
        unit->TakeDamage(*this, transform().position(),
                         other.entity().GetComponent<engine::Rigidbody>());
    }
    // The first contact with anything not of the own team ends the swing, the ground too.
    IsSwinging = false;
}

}  // namespace game
