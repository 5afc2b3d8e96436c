/*
 * GLSL bodies that draw instanced meshes and their depth, the sky, soft particles and widgets,
 * then filter the finished image. None carries a #version line, so a header has to go in front of
 * the text before it compiles. Stages meet by the names of their varyings: vUv from
 * kFullscreenVertex feeds the sky, bright, blur and final fragments, while meshes, particles and
 * widgets have pairs of their own. Attribute locations are fixed in the text, so vertex layouts
 * must use the same numbers. For bloom, the bright pass keeps highlights, the blur spreads them,
 * and the final pass adds uBloom only when uPost is set.
 */
#pragma once
// The renderer's shaders, written once in the GLSL ES 3.00 dialect; the desktop 3.30 core
// header is swapped in where ES is missing (the bodies are valid in both).
namespace engine::shaders {

// Instanced primitives: model matrix, colour and capsule stretch per instance.
inline constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aStretch;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
layout(location = 7) in vec4 aColor;
layout(location = 8) in vec4 aParams;  // x: stretch (capsule halves apart, in radii),
                                       // y: pattern, z: hit flash, w: glow
uniform mat4 uViewProjection;
uniform mat4 uLight;
uniform float uTime;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out vec4 vLightPos;
out vec3 vLocal;
flat out vec4 vParams;
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vec3 local = aPosition + vec3(0.0, aStretch * aParams.x, 0.0);
    vec4 world = model * vec4(local, 1.0);
    // Leaves sway in the wind, more the higher they are.
    if (int(aParams.y + 0.5) == 6)
        world.xz += vec2(sin(uTime * 1.3 + world.x * 0.3), cos(uTime * 1.1 + world.z * 0.3)) *
                    (0.06 * max(world.y - 2.0, 0.0));
    // The inverse transpose of a rotation times a scale: divide by the squared scale.
    mat3 m = mat3(model);
    vec3 s2 = vec3(dot(m[0], m[0]), dot(m[1], m[1]), dot(m[2], m[2]));
    vNormal = normalize(m * (aNormal / max(s2, vec3(1e-8))));
    vWorld = world.xyz;
    vColor = aColor;
    vLightPos = uLight * world;
    vLocal = aPosition;
    vParams = aParams;
    gl_Position = uViewProjection * world;
}
)";

// Pattern runs first because it changes alpha and decides `emissive`, which skips sun, shadow,
// ambient and lamps but not flash, glow, mist or fog. Patterns 1 to 7, 11 and 13 sample vWorld, so
// they run on across neighbouring instances and slide over a moving one; 8, 9, 10, 12 and 15 use
// vLocal and stay with the mesh. Shadow returns lit outside the map, and its bias grows from
// 0.0015 facing the sun to 0.0045 edge-on. Soft mode counts the centre twice beside eight taps,
// hence the division by 10. Fog from 50 to 150 gives 0.5 at distance 100.
inline constexpr const char* kMeshFragment = R"(
precision highp float;
precision highp sampler2DShadow;
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in vec4 vLightPos;
in vec3 vLocal;
flat in vec4 vParams;
uniform vec3 uSunDirection;
uniform vec3 uSun;
uniform vec3 uAmbient;
uniform vec3 uGround;
uniform vec3 uCamera;
uniform vec3 uFog;
uniform vec2 uFogRange;
uniform int uShadows;  // 0 none, 1 one filtered tap, 2 soft (a ring of taps)
uniform float uShadowTexel;
uniform sampler2DShadow uShadowMap;
uniform float uTime;
uniform float uMist;
uniform vec3 uMistColor;
uniform int uLightCount;
uniform vec4 uLightPos[4];  // xyz, range
uniform vec3 uLightColor[4];
out vec4 fragColor;

// Value noise, cheap enough for a software rasteriser: two octaves at most.
float Hash(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}
float Noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(Hash(i), Hash(i + vec2(1.0, 0.0)), u.x),
               mix(Hash(i + vec2(0.0, 1.0)), Hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
float Fbm(vec2 p) { return Noise(p) * 0.62 + Noise(p * 2.7 + 7.1) * 0.38; }

// The pattern's albedo over the instance colour; alpha and `emissive` (unlit) by pattern.
vec3 Pattern(int pattern, vec3 base, inout float alpha, out bool emissive) {
    emissive = false;
    vec3 w = vWorld;
    if (pattern == 1) {  // grass with patches of dirt
        float n = Fbm(w.xz * 0.35);
        vec3 c = base * (0.78 + 0.38 * n + 0.12 * Noise(w.xz * 5.0));
        float dirt = smoothstep(0.6, 0.78, Fbm(w.xz * 0.07 + 3.0));
        return mix(c, vec3(0.46, 0.37, 0.25) * (0.85 + 0.3 * n), dirt * 0.75);
    }
    if (pattern == 2) {  // floor boards along x, giant ones: the units are toys
        float v = w.z / 2.6;
        float row = floor(v);
        float across = fract(v);
        float u = w.x / 15.0 + Hash(vec2(row, 3.7));
        float board = floor(u);
        float gap = smoothstep(0.0, 0.025, across) * smoothstep(1.0, 0.975, across) *
                    smoothstep(0.0, 0.004, fract(u)) * smoothstep(1.0, 0.996, fract(u));
        float tone = 0.82 + 0.3 * Hash(vec2(row, board));
        float grain = Noise(vec2(w.x * 0.5, w.z * 9.0)) * 0.6 + Noise(vec2(w.x * 2.0, w.z * 30.0)) * 0.4;
        return base * tone * (0.82 + 0.3 * grain) * mix(0.45, 1.0, gap);
    }
    if (pattern == 3) {  // asphalt with worn markings: a dashed centre line, edge lines, a crossing
        vec3 c = base * (0.86 + 0.22 * Noise(w.xz * 3.0) + 0.06 * Hash(floor(w.xz * 30.0)));
        float line = step(abs(w.z), 0.16) * step(fract(w.x / 6.0), 0.55);
        line = max(line, step(abs(abs(w.z) - 27.0), 0.14));
        float zebra = step(abs(w.x - 24.0), 2.2) * step(abs(w.z), 25.0) * step(fract(w.z / 1.4), 0.5);
        float wear = 0.75 + 0.25 * Noise(w.xz * 2.0);
        return mix(c, vec3(0.92, 0.92, 0.86), max(line, zebra) * wear);
    }
    if (pattern == 4) {  // moonlit ground: dark grass, bare earth between
        float n = Fbm(w.xz * 0.3);
        vec3 c = base * (0.72 + 0.45 * n + 0.1 * Noise(w.xz * 6.0));
        float bare = smoothstep(0.55, 0.75, Fbm(w.xz * 0.09 + 11.0));
        return mix(c, vec3(0.2, 0.2, 0.22), bare * 0.6);
    }
    if (pattern == 5) return base * (0.65 + 0.55 * Noise(vec2((w.x + w.z) * 5.0, w.y * 0.8)));
    if (pattern == 6) return base * (0.7 + 0.5 * Noise(vec2(w.x + w.y * 0.7, w.z - w.y * 0.5) * 1.6));
    if (pattern == 7) return base * (0.72 + 0.38 * Fbm(w.xz * 1.3 + w.y * 1.7));
    if (pattern == 8) {  // water: streaks running down the column, lighter foam in them
        float a = atan(vLocal.z, vLocal.x);
        float s = Noise(vec2(a * 3.0, vLocal.y * 2.5 + uTime * 5.0));
        float f = Noise(vec2(a * 7.0 + 3.0, vLocal.y * 5.0 + uTime * 8.0));
        alpha *= 0.4 + 0.45 * s * f;
        return mix(base, vec3(0.9, 0.97, 1.0), s * f * 0.8);
    }
    if (pattern == 9) {  // a ring on a disc: the blast's shockwave
        float r = length(vLocal.xz) * 2.0;
        alpha *= smoothstep(0.62, 0.9, r) * smoothstep(1.0, 0.94, r);
        emissive = true;
        return base;
    }
    if (pattern == 10) {  // fire: boiling bright noise, unlit
        float n = Noise(vLocal.xy * 5.0 + vec2(uTime * 3.0, -uTime * 4.0)) *
                  Noise(vLocal.zy * 4.0 - uTime * 2.0);
        emissive = true;
        return mix(base, vec3(1.0, 0.95, 0.7), n * 0.9) * 1.2;
    }
    if (pattern == 11) {  // brick courses on walls
        float row = floor(w.y / 0.35);
        float along = (w.x + w.z) / 0.8 + row * 0.5;
        float mortar = step(0.08, fract(w.y / 0.35)) * step(0.06, fract(along));
        float tone = 0.85 + 0.25 * Hash(vec2(row, floor(along)));
        return mix(vec3(0.75, 0.73, 0.7), base * tone, mortar);
    }
    if (pattern == 12) {  // a rug: a dark border, a light band inside it, a lattice in the field
        vec2 q = vLocal.xz * 2.0;
        float r = max(abs(q.x), abs(q.y));
        vec3 c = base;
        vec2 cell = vLocal.xz * vec2(12.0, 8.0);
        float d = abs(fract(cell.x + cell.y) - 0.5) + abs(fract(cell.x - cell.y) - 0.5);
        c = mix(c, base * 0.82, (1.0 - smoothstep(0.02, 0.05, abs(d - 0.5))) * step(r, 0.78));
        c = mix(c, base * 1.25, step(0.8, r) * step(r, 0.85));
        c = mix(c, base * 0.5, step(0.9, r));
        return c * (0.9 + 0.15 * Noise(vLocal.xz * 80.0));
    }
    if (pattern == 13) return base * (0.82 + 0.28 * Noise(vec2((w.x + w.z) * 0.5, w.y * 7.0)));
    if (pattern == 14) {  // a lamp's glow, unlit
        emissive = true;
        return base * 1.3;
    }
    if (pattern == 15) {  // smoke: soft, lit from above
        alpha *= 0.55 + 0.45 * Noise(vLocal.xy * 4.0 + uTime);
        return base;
    }
    return base;
}

float Shadow(vec3 n) {
    if (uShadows == 0) return 1.0;
    vec3 p = vLightPos.xyz / vLightPos.w * 0.5 + 0.5;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    float bias = 0.0015 + 0.003 * (1.0 - clamp(dot(n, uSunDirection), 0.0, 1.0));
    p.z -= bias;
    if (uShadows == 1) return texture(uShadowMap, p);
    float sum = 0.0;
    const vec2 taps[8] = vec2[8](vec2(-0.94, -0.40), vec2(0.95, -0.77), vec2(-0.09, -0.93),
                                 vec2(0.34, 0.29), vec2(-0.92, 0.46), vec2(0.45, 0.88),
                                 vec2(-0.38, 0.95), vec2(0.97, 0.24));
    for (int i = 0; i < 8; ++i) sum += texture(uShadowMap, vec3(p.xy + taps[i] * uShadowTexel * 2.2, p.z));
    sum += texture(uShadowMap, p) * 2.0;
    return sum / 10.0;
}

void main() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    float alpha = vColor.a;
    bool emissive;
    vec3 albedo = Pattern(int(vParams.y + 0.5), vColor.rgb, alpha, emissive);
    // A struck figure flashes white for a moment.
    albedo = mix(albedo, vec3(1.0), vParams.z * 0.75);
    float dist = length(uCamera - vWorld);
    vec3 toEye = (uCamera - vWorld) / max(dist, 1e-4);
    if (int(vParams.y + 0.5) == 10) {
        // A fireball burns white-hot where it faces us and red and thin at its rim.
        float facing = abs(dot(n, toEye));
        albedo = mix(vec3(0.9, 0.25, 0.03), albedo, facing * facing);
        alpha *= smoothstep(0.0, 0.6, facing);
    }
    vec3 color;
    if (emissive) {
        color = albedo;
    } else {
        float sun = max(dot(n, uSunDirection), 0.0) * Shadow(n);
        // Hemisphere ambient: the environment's sky above, its ground bounce below.
        vec3 ambient = mix(uGround * 0.6, uAmbient, n.y * 0.5 + 0.5);
        vec3 v = normalize(uCamera - vWorld);
        vec3 h = normalize(v + uSunDirection);
        float specular = pow(max(dot(n, h), 0.0), 32.0) * 0.18 * sun;
        // A soft rim that lifts the figures off the ground.
        float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0) * 0.18;
        vec3 light = ambient + uSun * sun;
        for (int i = 0; i < 4; ++i) {
            if (i >= uLightCount) break;
            vec3 l = uLightPos[i].xyz - vWorld;
            float d = length(l);
            float fall = clamp(1.0 - d / uLightPos[i].w, 0.0, 1.0);
            light += uLightColor[i] * (fall * fall) * (0.35 + 0.65 * max(dot(n, l / max(d, 1e-3)), 0.0));
        }
        color = albedo * light + uSun * specular + vec3(rim);
    }
    // A material's glow: a warm light of its own over the lit colour.
    color = mix(color, vec3(1.0, 0.92, 0.6), clamp(vParams.w, 0.0, 1.0) * 0.6);
    // Mist lies low and thickens with distance.
    if (uMist > 0.0) {
        float low = exp(-max(vWorld.y, 0.0) * 0.5);
        float drift = 0.2 + 0.8 * Noise(vWorld.xz * 0.07 + vec2(uTime * 0.04, uTime * 0.02));
        float m = uMist * low * drift * smoothstep(12.0, 70.0, dist);
        color = mix(color, uMistColor, clamp(m, 0.0, 0.85));
    }
    float fog = clamp((dist - uFogRange.x) / max(uFogRange.y - uFogRange.x, 1e-3), 0.0, 1.0);
    fragColor = vec4(mix(color, uFog, fog), alpha);
}
)";

// The constant colour carries nothing: the useful result is the depth the rasteriser stores, since
// the shader neither discards nor writes gl_FragDepth. Alpha is not read, so a see-through
// instance drawn with it leaves the same depth as a solid one. It declares no inputs, so it links
// with a vertex stage whose outputs go unread. Paired with kMeshVertex, the position comes from
// uViewProjection and not uLight, so a pass seen from the sun needs the sun's matrix in
// uViewProjection, and the same uTime as the main pass, or the shadows of swaying leaves would
// drift away from the leaves.
inline constexpr const char* kDepthFragment = R"(
precision mediump float;
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";

// A triangle over the whole screen; vUv 0..1.
inline constexpr const char* kFullscreenVertex = R"(
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each pixel is unprojected at the near and far planes, and the difference gives a view direction
// that does not depend on where the camera stands. Both gradients start from uSkyHorizon at up =
// 0, so no seam shows; the power 0.6 climbs quickly, so up = 0.25 is already about 44% of the way
// to uSkyTop, while the ground colour is full at up = -0.25. The disc thresholds are cosines,
// roughly 2 degrees from the centre, so uSunDirection must have unit length. Stars light about one
// cell in 250, and the 0.25 in the divisor keeps it above zero at the horizon.
inline constexpr const char* kSkyFragment = R"(
precision highp float;
in vec2 vUv;
uniform mat4 uInverseViewProjection;
uniform vec3 uSkyTop;
uniform vec3 uSkyHorizon;
uniform vec3 uGround;
uniform vec3 uSunDirection;
uniform vec3 uSun;
uniform float uMoon;  // 0: a sun's glow; 1: a moon disc with a halo, and stars
out vec4 fragColor;
float Hash(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}
void main() {
    vec4 a = uInverseViewProjection * vec4(vUv * 2.0 - 1.0, -1.0, 1.0);
    vec4 b = uInverseViewProjection * vec4(vUv * 2.0 - 1.0, 1.0, 1.0);
    vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
    float up = dir.y;
    vec3 sky = mix(uSkyHorizon, uSkyTop, pow(clamp(up, 0.0, 1.0), 0.6));
    vec3 below = mix(uSkyHorizon, uGround, clamp(-up * 4.0, 0.0, 1.0));
    vec3 color = up >= 0.0 ? sky : below;
    float toSun = max(dot(dir, uSunDirection), 0.0);
    if (uMoon > 0.5) {
        float disc = smoothstep(0.99935, 0.99955, toSun);
        float halo = pow(toSun, 90.0) * 0.35;
        vec2 cell = floor(dir.xz / (abs(dir.y) + 0.25) * 220.0);
        float star = step(0.996, Hash(cell)) * smoothstep(0.05, 0.3, up) * (0.5 + 0.5 * Hash(cell + 1.7));
        color += vec3(0.9, 0.93, 1.0) * disc + uSun * halo + vec3(star);
    } else {
        color += uSun * pow(toSun, 256.0);
    }
    fragColor = vec4(color, 1.0);
}
)";

// Camera-facing soft dots: particles and trail points.
inline constexpr const char* kParticleVertex = R"(
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 aCentreSize;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProjection;
uniform vec3 uCameraRight;
uniform vec3 uCameraUp;
out vec2 vCorner;
out vec4 vColor;
void main() {
    vec3 world = aCentreSize.xyz + (uCameraRight * aCorner.x + uCameraUp * aCorner.y) * aCentreSize.w;
    vCorner = aCorner;
    vColor = aColor;
    gl_Position = uViewProjection * vec4(world, 1.0);
}
)";

// Opacity is full up to 0.6 of the radius and falls in a straight line to zero at 1: a distance of
// 0.8 gives (1 - 0.8) * 2.5 = 0.5. The corners of the quad lie beyond the circle, where the clamp
// stops alpha from going negative. This relies on aCorner spanning -1 to 1, which also makes
// aCentreSize.w a radius in world units; a smaller span would cut the dot off square before it
// fades. The colour is not multiplied by alpha here, so the blend function has to weigh it by
// source alpha or the soft edge is lost.
inline constexpr const char* kParticleFragment = R"(
precision mediump float;
in vec2 vCorner;
in vec4 vColor;
out vec4 fragColor;
void main() {
    float d = length(vCorner);
    float a = clamp((1.0 - d) * 2.5, 0.0, 1.0);
    fragColor = vec4(vColor.rgb, vColor.a * a);
}
)";

// Widgets: rounded rects, circles, rings and distance-field text, in window pixels.
inline constexpr const char* kUiVertex = R"(
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 aRect;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aUv;
layout(location = 4) in vec4 aParams;  // shape, radius, text scale
uniform vec2 uScreen;
out vec2 vLocal;
out vec2 vHalf;
out vec2 vUv;
out vec4 vColor;
flat out vec4 vParams;
void main() {
    vec2 p = mix(aRect.xy, aRect.zw, aCorner);
    vHalf = (aRect.zw - aRect.xy) * 0.5;
    vLocal = (aCorner - 0.5) * (aRect.zw - aRect.xy);
    vUv = mix(aUv.xy, aUv.zw, aCorner);
    vColor = aColor;
    vParams = aParams;
    gl_Position = vec4(p / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

inline constexpr const char* kUiFragment = R"(
precision highp float;
in vec2 vLocal;
in vec2 vHalf;
in vec2 vUv;
in vec4 vColor;
flat in vec4 vParams;
uniform sampler2D uAtlas;
uniform sampler2D uPictures;
uniform float uSdfUnitsPerPixel;
out vec4 fragColor;
void main() {
    int shape = int(vParams.x + 0.5);
    float r = vParams.y;
    float coverage;
    if (shape == 4) {
        // A picture: drawn over a clear cell, so its filtered edges carry colour times cover.
        vec4 t = texture(uPictures, vUv);
        vec3 c = t.a > 0.0 ? t.rgb / t.a : vec3(0.0);
        c = mix(c, vec3(dot(c, vec3(0.3, 0.59, 0.11))), r) * vColor.rgb;
        fragColor = vec4(c, vColor.a * t.a);
        return;
    }
    if (shape == 1) {
        // Distance in atlas pixels, then in screen pixels.
        float d = (texture(uAtlas, vUv).r - 128.0 / 255.0) / uSdfUnitsPerPixel;
        coverage = clamp(0.5 + d * vParams.z, 0.0, 1.0);
    } else if (shape == 2 || shape == 3) {
        float radius = min(vHalf.x, vHalf.y);
        float d = length(vLocal) - radius;
        if (shape == 2) d = abs(d + r * 0.5) - r * 0.5;
        coverage = clamp(0.5 - d, 0.0, 1.0);
    } else {
        r = min(r, min(vHalf.x, vHalf.y));
        vec2 q = abs(vLocal) - vHalf + r;
        float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
        coverage = clamp(0.5 - d, 0.0, 1.0);
    }
    fragColor = vec4(vColor.rgb, vColor.a * coverage);
}
)";

// Bright parts of the frame, for bloom.
inline constexpr const char* kBrightFragment = R"(
precision mediump float;
in vec2 vUv;
uniform sampler2D uImage;
out vec4 fragColor;
void main() {
    vec3 c = texture(uImage, vUv).rgb;
    float l = max(c.r, max(c.g, c.b));
    fragColor = vec4(c * smoothstep(0.72, 1.0, l), 1.0);
}
)";

// Blurs along one axis per run, so a round blur takes two runs, with uStep one source texel across
// and then one texel down. The offsets fall between texels on purpose: with linear filtering, the
// fetch at 1.385 mixes 61.5% of texel 1 with 38.5% of texel 2, so five fetches cover nine texels.
// Nearest filtering would drop one of each pair. The weights add up to 0.227 + 2 * 0.316 + 2 *
// 0.070 = 0.999, which keeps the brightness over repeated runs; change one and the others must
// make up for it. The target must not be the texture being read, as GL leaves that undefined.
inline constexpr const char* kBlurFragment = R"(
precision mediump float;
in vec2 vUv;
uniform sampler2D uImage;
uniform vec2 uStep;
out vec4 fragColor;
void main() {
    vec3 c = texture(uImage, vUv).rgb * 0.227;
    c += (texture(uImage, vUv + uStep * 1.385).rgb + texture(uImage, vUv - uStep * 1.385).rgb) * 0.316;
    c += (texture(uImage, vUv + uStep * 3.231).rgb + texture(uImage, vUv - uStep * 3.231).rgb) * 0.070;
    fragColor = vec4(c, 1.0);
}
)";

// The last pass: edge anti-aliasing on luma, bloom added, then grading and a light vignette.
inline constexpr const char* kFinalFragment = R"(
precision highp float;
in vec2 vUv;
uniform sampler2D uImage;
uniform sampler2D uBloom;
uniform vec2 uTexel;
uniform int uFxaa;
uniform int uPost;
out vec4 fragColor;

float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

vec3 Fxaa(vec2 uv) {
    vec3 m = texture(uImage, uv).rgb;
    vec3 nw = texture(uImage, uv + vec2(-1.0, 1.0) * uTexel).rgb;
    vec3 ne = texture(uImage, uv + vec2(1.0, 1.0) * uTexel).rgb;
    vec3 sw = texture(uImage, uv + vec2(-1.0, -1.0) * uTexel).rgb;
    vec3 se = texture(uImage, uv + vec2(1.0, -1.0) * uTexel).rgb;
    float lm = Luma(m), lnw = Luma(nw), lne = Luma(ne), lsw = Luma(sw), lse = Luma(se);
    float lo = min(lm, min(min(lnw, lne), min(lsw, lse)));
    float hi = max(lm, max(max(lnw, lne), max(lsw, lse)));
    if (hi - lo < max(0.0312, hi * 0.125)) return m;
    // Blur along the edge, across the gradient.
    vec2 dir = vec2(-((lnw + lne) - (lsw + lse)), (lnw + lsw) - (lne + lse));
    float reduce = max((lnw + lne + lsw + lse) * 0.03125, 1.0 / 128.0);
    float k = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * k, vec2(-8.0), vec2(8.0)) * uTexel;
    vec3 a = 0.5 * (texture(uImage, uv + dir * (1.0 / 3.0 - 0.5)).rgb +
                    texture(uImage, uv + dir * (2.0 / 3.0 - 0.5)).rgb);
    vec3 b = a * 0.5 + 0.25 * (texture(uImage, uv - dir * 0.5).rgb + texture(uImage, uv + dir * 0.5).rgb);
    float lb = Luma(b);
    return (lb < lo || lb > hi) ? a : b;
}

void main() {
    vec3 c = uFxaa != 0 ? Fxaa(vUv) : texture(uImage, vUv).rgb;
    if (uPost != 0) {
        c += texture(uBloom, vUv).rgb * 0.6;
        // A gentle filmic curve, a little more saturation, darker corners.
        c = c * (1.0 + c * 0.12) / (1.0 + c * 0.12 + 0.02);
        float l = Luma(c);
        c = mix(vec3(l), c, 1.12);
        c = (c - 0.5) * 1.05 + 0.5;
        vec2 d = vUv - 0.5;
        c *= 1.0 - dot(d, d) * 0.35;
    }
    fragColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)";

}  // namespace engine::shaders
