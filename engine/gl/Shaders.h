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
layout(location = 8) in vec4 aParams;  // x: stretch (capsule halves apart, in radii); y: glow
uniform mat4 uViewProjection;
uniform mat4 uLight;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out vec4 vLightPos;
out float vGlow;
void main() {
    vGlow = aParams.y;
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vec3 local = aPosition + vec3(0.0, aStretch * aParams.x, 0.0);
    vec4 world = model * vec4(local, 1.0);
    // The inverse transpose of a rotation times a scale: divide by the squared scale.
    mat3 m = mat3(model);
    vec3 s2 = vec3(dot(m[0], m[0]), dot(m[1], m[1]), dot(m[2], m[2]));
    vNormal = normalize(m * (aNormal / max(s2, vec3(1e-8))));
    vWorld = world.xyz;
    vColor = aColor;
    vLightPos = uLight * world;
    gl_Position = uViewProjection * world;
}
)";

inline constexpr const char* kMeshFragment = R"(
precision highp float;
precision highp sampler2DShadow;
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in vec4 vLightPos;
in float vGlow;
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
out vec4 fragColor;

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
    float sun = max(dot(n, uSunDirection), 0.0) * Shadow(n);
    // Sky above, ground bounce below.
    vec3 ambient = mix(uGround * 0.6, uAmbient, n.y * 0.5 + 0.5);
    vec3 v = normalize(uCamera - vWorld);
    vec3 h = normalize(v + uSunDirection);
    float specular = pow(max(dot(n, h), 0.0), 32.0) * 0.18 * sun;
    // A soft rim that lifts the figures off the ground.
    float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0) * 0.18;
    vec3 color = vColor.rgb * (ambient + uSun * sun) + uSun * specular + vec3(rim);
    // A material's glow: a warm light of its own over the lit colour.
    color = mix(color, vec3(1.0, 0.92, 0.6), clamp(vGlow, 0.0, 1.0) * 0.6);
    float dist = length(uCamera - vWorld);
    float fog = clamp((dist - uFogRange.x) / max(uFogRange.y - uFogRange.x, 1e-3), 0.0, 1.0);
    fragColor = vec4(mix(color, uFog, fog), vColor.a);
}
)";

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

inline constexpr const char* kSkyFragment = R"(
precision highp float;
in vec2 vUv;
uniform mat4 uInverseViewProjection;
uniform vec3 uSkyTop;
uniform vec3 uSkyHorizon;
uniform vec3 uGround;
uniform vec3 uSunDirection;
uniform vec3 uSun;
out vec4 fragColor;
void main() {
    vec4 a = uInverseViewProjection * vec4(vUv * 2.0 - 1.0, -1.0, 1.0);
    vec4 b = uInverseViewProjection * vec4(vUv * 2.0 - 1.0, 1.0, 1.0);
    vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
    float up = dir.y;
    vec3 sky = mix(uSkyHorizon, uSkyTop, pow(clamp(up, 0.0, 1.0), 0.6));
    vec3 below = mix(uSkyHorizon, uGround, clamp(-up * 4.0, 0.0, 1.0));
    vec3 color = up >= 0.0 ? sky : below;
    float sunGlow = pow(max(dot(dir, uSunDirection), 0.0), 256.0);
    fragColor = vec4(color + uSun * sunGlow, 1.0);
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
uniform float uSdfUnitsPerPixel;
out vec4 fragColor;
void main() {
    int shape = int(vParams.x + 0.5);
    float r = vParams.y;
    float coverage;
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
