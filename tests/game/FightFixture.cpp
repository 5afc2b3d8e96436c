/*
 * Defines the step counter's registration and reflection once, since several test sources include
 * the header.
 */
#include "tests/game/FightFixture.h"

RAGTAG_REGISTER(StepCounter);
void StepCounter::Reflect(engine::ComponentBuilder<StepCounter>&) {}
