// Procedural stone for walls and floors: value-noise grain quantised into bands, mortar lines
// between the blocks of built walls, continuous rock for cave walls, flagstone seams on floors
// and earthy edges on rubble that fade into the floor colour. Cracks on built walls grow with
// the level's depth.
//
// One material (so one compiled program) per stone kind and surface setting; every cell's
// own variation comes from its world position inside the shader, and its tint and fog
// brightness from the instance colour of the instanced mesh it belongs to. The parameters
// are shared uniforms, so setStoneParams changes every existing material at once.
import * as THREE from 'three';

export const STONE = { BUILT: 0, CAVE: 1, FLOOR: 2, RUBBLE: 3 };

export const DEFAULT_STONE_PARAMS = {
  noiseFreq: 6,
  noiseFreq2: 22,
  grainContrast: 1.5,
  posterize: 3,
  wallDark: 0.72,
  wallLite: 1.5,
  blockVary: 0.2,
  hueJitter: 0.12,
  mortar: 0.035,
  mortarDark: 0.4,
};

const PARAM_UNIFORMS = {
  noiseFreq: 'uNoiseFreq',
  noiseFreq2: 'uNoiseFreq2',
  grainContrast: 'uGrain',
  posterize: 'uPosterize',
  wallDark: 'uWallDark',
  wallLite: 'uWallLite',
  blockVary: 'uBlockVary',
  hueJitter: 'uHueJitter',
  mortar: 'uMortar',
  mortarDark: 'uMortarDark',
};

// Shared by every stone material.
export const stoneUniforms = {
  uDepth: { value: 1 },
  uEdgeTint: { value: new THREE.Color(1, 1, 1) },
  uTopLift: { value: 1 },
};
for (const [name, u] of Object.entries(PARAM_UNIFORMS)) stoneUniforms[u] = { value: DEFAULT_STONE_PARAMS[name] };

// Numbers in params replace the current values; anything else is ignored.
export function setStoneParams(params) {
  if (!params || typeof params !== 'object') return;
  for (const [name, u] of Object.entries(PARAM_UNIFORMS)) {
    const v = params[name];
    if (typeof v === 'number' && Number.isFinite(v)) stoneUniforms[u].value = v;
  }
}

export function stoneParams() {
  const out = {};
  for (const [name, u] of Object.entries(PARAM_UNIFORMS)) out[name] = stoneUniforms[u].value;
  return out;
}

const NOISE_GLSL = `
uniform float uNoiseFreq, uNoiseFreq2, uGrain, uPosterize, uWallDark, uWallLite;
uniform float uBlockVary, uHueJitter, uMortar, uMortarDark, uDepth, uTopLift;
uniform vec3 uEdgeTint;
varying vec3 vStoneP;
varying vec3 vStoneN;
float stHash(vec2 p) { p = fract(p * vec2(123.34, 456.21)); p += dot(p, p + 45.32); return fract(p.x * p.y); }
vec3 stHash3(vec2 p) { return vec3(stHash(p), stHash(p + 17.1), stHash(p + 39.7)); }
float stNoise(vec2 p) {
  vec2 i = floor(p); vec2 f = fract(p); f = f * f * (3.0 - 2.0 * f);
  return mix(mix(stHash(i), stHash(i + vec2(1.0, 0.0)), f.x), mix(stHash(i + vec2(0.0, 1.0)), stHash(i + vec2(1.0, 1.0)), f.x), f.y);
}
float stFbm(vec2 p) { return stNoise(p) * 0.55 + stNoise(p * 2.03 + 7.1) * 0.3 + stNoise(p * 4.1 + 3.7) * 0.15; }
float stBand(float g) {
  float steps = max(uPosterize, 1.0);
  float q = floor(clamp(g, 0.0, 0.999) * steps) / max(steps - 1.0, 1.0);
  return mix(uWallDark, uWallLite, q);
}
`;

const KIND_GLSL = `
vec3 P = vStoneP;
vec3 N = vStoneN;
vec3 AN = abs(N);
vec2 uv = AN.y > 0.5 ? P.xz : (AN.x > 0.5 ? vec2(P.z, P.y) : vec2(P.x, P.y));
vec2 cell = floor(P.xz - N.xz * 0.02);
float g = stFbm(uv * uNoiseFreq) * 0.7 + stNoise(uv * uNoiseFreq2) * 0.3;
g = (g - 0.5) * uGrain + 0.5;
float shade = stBand(g);
vec3 jitter = vec3(0.0);
#if STONE_KIND == 0
  // Built wall: courses of blocks, every other course offset by half a block.
  vec2 bs = AN.y > 0.5 ? vec2(0.5, 0.5) : vec2(0.5, 0.275);
  float row = floor(uv.y / bs.y);
  vec2 bu = vec2(uv.x / bs.x + mod(row, 2.0) * 0.5, uv.y / bs.y);
  vec2 bid = floor(bu);
  vec2 bf = fract(bu);
  float edge = min(min(bf.x, 1.0 - bf.x) * bs.x, min(bf.y, 1.0 - bf.y) * bs.y);
  float r = stHash(bid + cell * 7.3);
  shade *= 1.0 + (r - 0.5) * 2.0 * uBlockVary;
  jitter = (stHash3(bid + cell * 3.1) - 0.5) * uHueJitter;
  if (edge < uMortar) shade *= uMortarDark;
  float crackReach = clamp(uDepth / 15.0, 0.0, 1.0) * 0.018;
  float crack = abs(stNoise(uv * 3.3 + cell * 1.7) - 0.5);
  if (crack < crackReach) shade *= 0.45;
#elif STONE_KIND == 1
  // Cave wall: one continuous rock with strata, no blocks.
  float strata = sin(P.y * 11.0 + stFbm(P.xz * 1.7 + P.y) * 5.0);
  shade *= 0.9 + 0.12 * strata;
  jitter = (stHash3(cell) - 0.5) * uHueJitter * 0.6;
#endif
#if STONE_KIND <= 1
  // The top of a wall is lifted to a brightness floors never reach at this depth
  // (uTopLift), with a dark rim along its edges, so that blocking cells read at a glance.
  if (N.y > 0.5) {
    vec2 ft = fract(P.xz);
    float rim = min(min(ft.x, 1.0 - ft.x), min(ft.y, 1.0 - ft.y));
    shade = mix(1.0, shade, 0.5) * uTopLift;
    if (rim < 0.045) shade *= 0.3;
  }
#elif STONE_KIND == 2
  // Floor: one flagstone per cell with a thin seam.
  vec2 f = fract(P.xz);
  float seam = min(min(f.x, 1.0 - f.x), min(f.y, 1.0 - f.y));
  shade *= 1.0 + (stHash(cell) - 0.5) * uBlockVary;
  jitter = (stHash3(cell) - 0.5) * uHueJitter * 0.5;
  if (AN.y > 0.5 && seam < uMortar * 0.6) shade *= mix(uMortarDark, 1.0, 0.4);
#else
  // Rubble: broken stone fading into earth toward the cell's edges.
  vec2 f = fract(P.xz) - 0.5;
  float e = smoothstep(0.22, 0.5, max(abs(f.x), abs(f.y)));
  shade *= 1.0 + (stHash(floor(P.xz * 5.0)) - 0.5) * 2.0 * uBlockVary;
  diffuseColor.rgb = mix(diffuseColor.rgb, diffuseColor.rgb * uEdgeTint, e);
#endif
diffuseColor.rgb = max(diffuseColor.rgb * shade + jitter * diffuseColor.rgb, 0.0);
`;

const cache = new Map();

// Passes the world position of every vertex (instanced or not) to the fragment shader as
// the varying `name`.
function withWorldPosition(vertexShader, name) {
  return vertexShader
    .replace('#include <common>', `#include <common>\nvarying vec3 ${name};`)
    .replace('#include <begin_vertex>', `#include <begin_vertex>
#ifdef USE_INSTANCING
${name} = (modelMatrix * instanceMatrix * vec4(position, 1.0)).xyz;
#else
${name} = (modelMatrix * vec4(position, 1.0)).xyz;
#endif`);
}

// kind: STONE.*; toon: cel shading; opacity: below 1 for the see-through walls near the player.
export function stoneMaterial(kind, toon, opacity = 1, gradientMap = null) {
  const key = `${kind}|${toon}|${opacity}`;
  let m = cache.get(key);
  if (m) return m;
  const params = {
    color: 0xffffff,
    transparent: opacity < 1,
    opacity,
    depthWrite: opacity >= 1,
  };
  m = toon
    ? new THREE.MeshToonMaterial({ ...params, gradientMap })
    : new THREE.MeshStandardMaterial({ ...params, roughness: 0.92, metalness: 0.02 });
  m.onBeforeCompile = (shader) => {
    Object.assign(shader.uniforms, stoneUniforms);
    shader.defines = { ...(shader.defines || {}), STONE_KIND: kind };
    shader.vertexShader = withWorldPosition(shader.vertexShader, 'vStoneP')
      .replace('#include <common>', '#include <common>\nvarying vec3 vStoneN;')
      .replace('#include <begin_vertex>', '#include <begin_vertex>\nvStoneN = normal;');
    shader.fragmentShader = shader.fragmentShader
      .replace('#include <common>', '#include <common>\n' + NOISE_GLSL)
      .replace('#include <color_fragment>', '#include <color_fragment>\n' + KIND_GLSL);
  };
  m.customProgramCacheKey = () => `tirn-stone-${kind}`;
  cache.set(key, m);
  return m;
}

// Molten rock: glows on its own, brightness pulsing and flowing with uLavaTime.
export const lavaUniforms = { uLavaTime: { value: 0 } };

export function lavaMaterial(toon, gradientMap = null) {
  const key = `lava|${toon}`;
  let m = cache.get(key);
  if (m) return m;
  const params = { color: 0xff6020, emissive: 0xff5418, emissiveIntensity: 0.9 };
  m = toon ? new THREE.MeshToonMaterial({ ...params, gradientMap }) : new THREE.MeshStandardMaterial({ ...params, roughness: 0.6 });
  m.onBeforeCompile = (shader) => {
    shader.uniforms.uLavaTime = lavaUniforms.uLavaTime;
    shader.vertexShader = withWorldPosition(shader.vertexShader, 'vLavaP');
    shader.fragmentShader = shader.fragmentShader
      .replace('#include <common>', '#include <common>\nuniform float uLavaTime;\nvarying vec3 vLavaP;')
      .replace('#include <emissivemap_fragment>', `#include <emissivemap_fragment>
float flow = sin(vLavaP.x * 3.1 + uLavaTime * 1.3) * sin(vLavaP.z * 2.7 - uLavaTime * 0.9);
totalEmissiveRadiance *= (0.8 + 0.25 * sin(uLavaTime * 2.2) + 0.3 * flow);
#ifdef USE_INSTANCING_COLOR
totalEmissiveRadiance *= vColor.rgb;
#endif`);
  };
  m.customProgramCacheKey = () => 'tirn-lava';
  cache.set(key, m);
  return m;
}

export function clearStoneMaterials() {
  for (const m of cache.values()) m.dispose();
  cache.clear();
}
