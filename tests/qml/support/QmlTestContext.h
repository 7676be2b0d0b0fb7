#pragma once

class QQmlEngine;

namespace ORV::Test {

// Registers the platform QML modules once per process.
void RegisterQmlTypes();

// Adds the six font files of the resources, as start-up does.
void RegisterFonts();

// Gives the engine what main gives the real one: the action creator bound to
// the engine's dispatcher and the four root-context properties, with fake
// stores (bound, so their dispatched signal shows what reached the stores),
// plus "importFixture". Everything made here belongs to the engine.
void InstallTestContext(QQmlEngine* pEngine);

} // namespace ORV::Test
