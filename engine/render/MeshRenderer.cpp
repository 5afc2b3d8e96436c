/*
 * Ties the fields of mesh parts, materials and the renderer component to their content keys,
 * validates a renderer's content, and starts its hit flash.
 */
#include "engine/render/MeshRenderer.h"

#include <string>

#include "engine/core/Time.h"
#include "engine/render/Meshes.h"

namespace engine {

void MeshPart::Reflect(RecordBuilder<MeshPart>& r) {
    r.field("mesh", &MeshPart::mesh)
        .field("position", &MeshPart::position)
        .field("rotation", &MeshPart::rotation)
        .field("scale", &MeshPart::scale)
        .field("slot", &MeshPart::slot)
        .field("color", &MeshPart::color);
}

void Material::Reflect(RecordBuilder<Material>& r) {
    r.field("name", &Material::name)
        .field("color", &Material::color)
        .field("marker", &Material::marker)
        .field("pattern", &Material::pattern)
        .field("glow", &Material::glow);
}

RAGTAG_REGISTER(MeshRenderer);
void MeshRenderer::Reflect(ComponentBuilder<MeshRenderer>& r) {
    r.field("mesh", &MeshRenderer::mesh)
        .field("materials", &MeshRenderer::materials)
        .field("materialsOf", &MeshRenderer::materialsOf)
        .field("castShadows", &MeshRenderer::castShadows)
        .field("parts", &MeshRenderer::parts)
        .check([](const MeshRenderer& m, ContentCheck& c) {
            // Only emptiness is an error, since the name may also be "collider" or a content mesh;
            // parts accept primitives alone.
            if (m.mesh.empty()) c.Fail("mesh", "names no mesh");
            for (std::size_t i = 0; i < m.parts.size(); ++i) {
                const MeshPart& p = m.parts[i];
                // Names the failing element, as in "parts/2/slot".
                const std::string at = "parts/" + std::to_string(i);
                Primitive shape;
                if (!PrimitiveFromName(p.mesh, &shape))
                    c.Fail(at + "/mesh", "'" + p.mesh + "' is not a primitive mesh");
                // Checks the range only, not whether the renderer has that many materials.
                if (p.slot < -1 || p.slot > 7)
                    c.Fail(at + "/slot", "expected -1 (its own colour) or a material slot 0 to 7");
            }
        });
}

// Stores an end time, not a countdown: at 10 s, 0.12 gives 10.12. A later call replaces the
// earlier end, even with a sooner one.
void MeshRenderer::Flash(float seconds) {
    flashUntil = Time::unscaledTime() + seconds;
}

}  // namespace engine
