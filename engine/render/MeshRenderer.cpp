#include "engine/render/MeshRenderer.h"

namespace engine {

void Material::Reflect(RecordBuilder<Material>& r) {
    r.field("name", &Material::name)
        .field("color", &Material::color)
        .field("marker", &Material::marker)
        .field("glow", &Material::glow);
}

RAGTAG_REGISTER(MeshRenderer);
void MeshRenderer::Reflect(ComponentBuilder<MeshRenderer>& r) {
    r.field("mesh", &MeshRenderer::mesh)
        .field("materials", &MeshRenderer::materials)
        .field("materialsOf", &MeshRenderer::materialsOf)
        .field("castShadows", &MeshRenderer::castShadows)
        .check([](const MeshRenderer& m, ContentCheck& c) {
            if (m.mesh.empty()) c.Fail("mesh", "names no mesh");
        });
}

}  // namespace engine
