// The Blinn shader: four lights (directional, point or spot per slot), fill lights and the material's
// maps. Shader model 2 lights per vertex; shader model 3 per pixel.
#if defined(_SM2) || defined(_VERTEX_SHADER) && !defined(_HQ)
#define FILL_IN_VERTEX 1
#endif
#if defined(_SM2) && defined(_VERTEX_SHADER) || defined(_SM3) && defined(_PIXEL_SHADER)
#define MATERIAL_HERE 1
#endif
#if !defined(_SM2) && defined(_NORMAL) && defined(_TANGENT) && defined(_NORMAL_MAP) && !defined(_NO_LIGHTING)
#define NORMAL_MAPPING 1
#endif

#ifdef MATERIAL_HERE
float4 MaterialDiffuse : register(c45);   // w alpha
float4 MaterialSpecular : register(c46);  // w specular power
float4 MaterialAmbient : register(c47);   // w environment factor
float4 MaterialEmissive : register(c48);  // w parallax factor
float4 AmbientLight : register(c60);
float4 Lights[12] : register(c61);        // per light: position, direction (w cone cosine), colour (w range)
#endif
#if defined(FILL_IN_VERTEX) && defined(_VERTEX_SHADER) || !defined(FILL_IN_VERTEX) && defined(_PIXEL_SHADER)
float4 FillLights[16] : register(c74);    // per light: position, colour (w range)
int4 FillCount : register(i0);            // x: the number of fill lights
#define FILL_HERE 1
#endif
#ifdef _VERTEX_SHADER
float4 UVTransform : register(c49);
#ifdef _SM3
float4x4 LightMatrices[4] : register(c90);
#endif
#endif

sampler2D AlbedoMap : register(s0);
sampler2D NormalMap : register(s1);
sampler2D SpecularMap : register(s2);
sampler2D EmissiveMap : register(s3);
#ifdef _ENVIRONMENT_CUBE_MAP
samplerCUBE EnvironmentMap : register(s4);
#else
sampler2D EnvironmentMap : register(s4);
#endif

// Light n's texture at sampler 8 + 2n and its shadow map at 9 + 2n: cube maps for a point light
// (read at the vector from the light), 2-D maps read through the light coordinates otherwise.
#if defined(_SM3) && defined(_PIXEL_SHADER) && !defined(_NO_LIGHTING)
#define LIGHT_MAPS_HERE 1
#ifdef _LIGHT0_POINT
#define LIGHT0_SAMPLER samplerCUBE
#else
#define LIGHT0_SAMPLER sampler2D
#endif
#ifdef _LIGHT0_TEXTURE
LIGHT0_SAMPLER LightTexture0 : register(s8);
#endif
#ifdef _LIGHT0_SHADOWMAP
LIGHT0_SAMPLER LightShadow0 : register(s9);
#endif
#ifdef _LIGHT1_POINT
#define LIGHT1_SAMPLER samplerCUBE
#else
#define LIGHT1_SAMPLER sampler2D
#endif
#ifdef _LIGHT1_TEXTURE
LIGHT1_SAMPLER LightTexture1 : register(s10);
#endif
#ifdef _LIGHT1_SHADOWMAP
LIGHT1_SAMPLER LightShadow1 : register(s11);
#endif
#ifdef _LIGHT2_POINT
#define LIGHT2_SAMPLER samplerCUBE
#else
#define LIGHT2_SAMPLER sampler2D
#endif
#ifdef _LIGHT2_TEXTURE
LIGHT2_SAMPLER LightTexture2 : register(s12);
#endif
#ifdef _LIGHT2_SHADOWMAP
LIGHT2_SAMPLER LightShadow2 : register(s13);
#endif
#ifdef _LIGHT3_POINT
#define LIGHT3_SAMPLER samplerCUBE
#else
#define LIGHT3_SAMPLER sampler2D
#endif
#ifdef _LIGHT3_TEXTURE
LIGHT3_SAMPLER LightTexture3 : register(s14);
#endif
#ifdef _LIGHT3_SHADOWMAP
LIGHT3_SAMPLER LightShadow3 : register(s15);
#endif
#endif

struct VS_OUTPUT
{
    float4 Position : SV_Position;
    float4 Color0 : COLOR0;
    float4 Color1 : COLOR1;
    float2 UV : TEXCOORD0;
    float3 WorldPosition : TEXCOORD1;
    float3 ViewPosition : TEXCOORD2;
    float3 Normal : TEXCOORD3;
    float4 Tangent : TEXCOORD4;
    float4 LightUV0 : TEXCOORD5;
    float4 LightUV1 : TEXCOORD6;
    float4 LightUV2 : TEXCOORD7;
    // Past the eight texture-coordinate sets our dialect places: a free semantic of the output.
    float4 LightUV3 : BLENDWEIGHT0;
};

struct Lighting
{
    float3 diffuse;
    float3 specular;
};

#ifdef MATERIAL_HERE
void Directional(inout Lighting l, int n, float3 N, float3 E, float shadow)
{
    float3 D = Lights[n * 3 + 1].xyz;
    float3 C = Lights[n * 3 + 2].xyz;
    l.diffuse += max(0, dot(N, -D) * C) * shadow;
    l.specular += pow(max(0, dot(N, normalize(E - D))), MaterialSpecular.w) * C * shadow;
}

float3 ToPoint(int n, float3 P, out float a)
{
    float3 delta = P - Lights[n * 3].xyz;
    a = Attenuation(length(delta), Lights[n * 3 + 2].w);
    return normalize(delta);
}

void PointLight(inout Lighting l, int n, float3 P, float3 N, float3 E, float3 tint, float shadow)
{
    float a;
    float3 L = ToPoint(n, P, a);
    float3 C = Lights[n * 3 + 2].xyz;
    l.diffuse += max(0, dot(N, -L) * C) * a * tint * shadow;
    l.specular += pow(max(0, dot(N, normalize(E - L))), MaterialSpecular.w) * C * a * shadow;
}

void SpotLight(inout Lighting l, int n, float3 P, float3 N, float3 tint, float shadow)
{
    float a;
    float3 L = ToPoint(n, P, a);
    float4 D = Lights[n * 3 + 1];
    if (dot(L, D.xyz) > D.w)
        l.diffuse += max(0, dot(N, -L) * Lights[n * 3 + 2].xyz) * a * tint * shadow;
}
#endif

#ifdef FILL_HERE
float3 FillLighting(float3 P, float3 N)
{
    float3 diffuse = 0;
    for (int i = 0; i < FillCount.x && i < 8; ++i) {
        float3 delta = P - FillLights[i * 2].xyz;
        float a = Attenuation(length(delta), FillLights[i * 2 + 1].w);
        diffuse += max(0, dot(N, -normalize(delta)) * FillLights[i * 2 + 1].xyz) * a;
    }
    return diffuse;
}
#endif

#ifdef MATERIAL_HERE
// The shadow tests on maps read as plain textures: lit (1) when the map's red value is at least the
// point's depth, else 0. Cube: the distance from the light over its range; 2-D: z / w of the light
// coordinates.
#define CubeShadowTest(map, v, range) step(length(v) / (range) - 0.0001, texCUBE(map, v).r)
#define PlanarShadowTest(map, uv) step((uv).z / (uv).w, tex2Dproj(map, uv).r)

// Light 0's tint (point: its cube map at P minus its position; spot: its projected texture) and
// its shadow factor (point: the cube test with its range; otherwise the 2-D test).
float3 SlotTint0(float3 P, float4 uv)
{
#if defined(LIGHT_MAPS_HERE) && defined(_LIGHT0_TEXTURE) && defined(_LIGHT0_POINT)
    return texCUBE(LightTexture0, P - Lights[0].xyz).rgb;
#elif defined(LIGHT_MAPS_HERE) && defined(_LIGHT0_TEXTURE) && defined(_LIGHT0_SPOT)
    return tex2Dproj(LightTexture0, uv).rgb;
#else
    return 1;
#endif
}

float SlotShadow0(float3 P, float4 uv)
{
#if defined(LIGHT_MAPS_HERE) && defined(_LIGHT0_SHADOWMAP) && defined(_LIGHT0_POINT)
    return CubeShadowTest(LightShadow0, P - Lights[0].xyz, Lights[2].w);
#elif defined(LIGHT_MAPS_HERE) && defined(_LIGHT0_SHADOWMAP)
    return PlanarShadowTest(LightShadow0, uv);
#else
    return 1;
#endif
}

// Light 1's tint (point: its cube map at P minus its position; spot: its projected texture) and
// its shadow factor (point: the cube test with its range; otherwise the 2-D test).
float3 SlotTint1(float3 P, float4 uv)
{
#if defined(LIGHT_MAPS_HERE) && defined(_LIGHT1_TEXTURE) && defined(_LIGHT1_POINT)
    return texCUBE(LightTexture1, P - Lights[3].xyz).rgb;
#elif defined(LIGHT_MAPS_HERE) && defined(_LIGHT1_TEXTURE) && defined(_LIGHT1_SPOT)
    return tex2Dproj(LightTexture1, uv).rgb;
#else
    return 1;
#endif
}

float SlotShadow1(float3 P, float4 uv)
{
#if defined(LIGHT_MAPS_HERE) && defined(_LIGHT1_SHADOWMAP) && defined(_LIGHT1_POINT)
    return CubeShadowTest(LightShadow1, P - Lights[3].xyz, Lights[5].w);
#elif defined(LIGHT_MAPS_HERE) && defined(_LIGHT1_SHADOWMAP)
    return PlanarShadowTest(LightShadow1, uv);
#else
    return 1;
#endif
}

// Light 2's tint (point: its cube map at P minus its position; spot: its projected texture) and
// its shadow factor (point: the cube test with its range; otherwise the 2-D test).
float3 SlotTint2(float3 P, float4 uv)
{
#if defined(LIGHT_MAPS_HERE) && defined(_LIGHT2_TEXTURE) && defined(_LIGHT2_POINT)
    return texCUBE(LightTexture2, P - Lights[6].xyz).rgb;
#elif defined(LIGHT_MAPS_HERE) && defined(_LIGHT2_TEXTURE) && defined(_LIGHT2_SPOT)
    return tex2Dproj(LightTexture2, uv).rgb;
#else
    return 1;
#endif
}

float SlotShadow2(float3 P, float4 uv)
{
#if defined(LIGHT_MAPS_HERE) && defined(_LIGHT2_SHADOWMAP) && defined(_LIGHT2_POINT)
    return CubeShadowTest(LightShadow2, P - Lights[6].xyz, Lights[8].w);
#elif defined(LIGHT_MAPS_HERE) && defined(_LIGHT2_SHADOWMAP)
    return PlanarShadowTest(LightShadow2, uv);
#else
    return 1;
#endif
}

// Light 3's tint (point: its cube map at P minus its position; spot: its projected texture) and
// its shadow factor (point: the cube test with its range; otherwise the 2-D test).
float3 SlotTint3(float3 P, float4 uv)
{
#if defined(LIGHT_MAPS_HERE) && defined(_LIGHT3_TEXTURE) && defined(_LIGHT3_POINT)
    return texCUBE(LightTexture3, P - Lights[9].xyz).rgb;
#elif defined(LIGHT_MAPS_HERE) && defined(_LIGHT3_TEXTURE) && defined(_LIGHT3_SPOT)
    return tex2Dproj(LightTexture3, uv).rgb;
#else
    return 1;
#endif
}

float SlotShadow3(float3 P, float4 uv)
{
#if defined(LIGHT_MAPS_HERE) && defined(_LIGHT3_SHADOWMAP) && defined(_LIGHT3_POINT)
    return CubeShadowTest(LightShadow3, P - Lights[9].xyz, Lights[11].w);
#elif defined(LIGHT_MAPS_HERE) && defined(_LIGHT3_SHADOWMAP)
    return PlanarShadowTest(LightShadow3, uv);
#else
    return 1;
#endif
}
#endif

// The lights of the four slots by their features; tints and shadows only per pixel.
#ifdef MATERIAL_HERE
#define LIGHT_SLOT(n, DIRECTIONAL, POINT, SPOT, tint, shadow) \
    if (DIRECTIONAL) Directional(l, n, N, E, shadow); \
    if (POINT) PointLight(l, n, P, N, E, tint, shadow); \
    if (SPOT) SpotLight(l, n, P, N, tint, shadow);
#ifdef _LIGHT0_DIRECTIONAL
#define L0D 1
#else
#define L0D 0
#endif
#ifdef _LIGHT0_POINT
#define L0P 1
#else
#define L0P 0
#endif
#ifdef _LIGHT0_SPOT
#define L0S 1
#else
#define L0S 0
#endif
#ifdef _LIGHT1_DIRECTIONAL
#define L1D 1
#else
#define L1D 0
#endif
#ifdef _LIGHT1_POINT
#define L1P 1
#else
#define L1P 0
#endif
#ifdef _LIGHT1_SPOT
#define L1S 1
#else
#define L1S 0
#endif
#ifdef _LIGHT2_DIRECTIONAL
#define L2D 1
#else
#define L2D 0
#endif
#ifdef _LIGHT2_POINT
#define L2P 1
#else
#define L2P 0
#endif
#ifdef _LIGHT2_SPOT
#define L2S 1
#else
#define L2S 0
#endif
#ifdef _LIGHT3_DIRECTIONAL
#define L3D 1
#else
#define L3D 0
#endif
#ifdef _LIGHT3_POINT
#define L3P 1
#else
#define L3P 0
#endif
#ifdef _LIGHT3_SPOT
#define L3S 1
#else
#define L3S 0
#endif
// uv0-uv3: the light coordinates of the four slots (read only per pixel).
Lighting LightAll(float3 P, float3 N, float3 E, float4 uv0, float4 uv1, float4 uv2, float4 uv3)
{
    Lighting l;
    l.diffuse = 0;
    l.specular = 0;
    LIGHT_SLOT(0, L0D, L0P, L0S, SlotTint0(P, uv0), SlotShadow0(P, uv0))
    LIGHT_SLOT(1, L1D, L1P, L1S, SlotTint1(P, uv1), SlotShadow1(P, uv1))
    LIGHT_SLOT(2, L2D, L2P, L2S, SlotTint2(P, uv2), SlotShadow2(P, uv2))
    LIGHT_SLOT(3, L3D, L3P, L3S, SlotTint3(P, uv3), SlotShadow3(P, uv3))
    return l;
}
#endif

#ifdef _VERTEX_SHADER
VS_OUTPUT main(VS_INPUT input)
{
    VS_OUTPUT output;
    float4 p = ModelPosition(input);
#ifdef _NORMAL
    float4 normal = float4(input.Normal, 0);
#else
    float4 normal = float4(0, 0, 1, 0);
#endif
#ifdef NORMAL_MAPPING
    float4 tangent = float4(input.Tangent.xyz, 0);
#else
    float4 tangent = float4(1, 0, 0, 0);
#endif
#ifdef _SKIN
    normal = float4(SkinPoint(normal, input.Indices, input.Weights), 0);
    tangent = float4(SkinPoint(tangent, input.Indices, input.Weights), 0);
#endif
    float4 w = WorldPosition(input, p);
    float4 v = mul(View, float4(w.xyz, 1));
    output.Position = mul(Projection, float4(v.xyz, 1));
    output.WorldPosition = w.xyz;
    output.ViewPosition = v.xyz;
#ifdef _NORMAL
    output.Normal = normalize(mul((float3x3)World, normal.xyz));
#else
    output.Normal = 0;
#endif
    output.Tangent = float4(normalize(mul((float3x3)World, tangent.xyz)), 1);
#ifdef _TANGENT
    output.Tangent.w = input.Tangent.w;
#endif
#ifdef _UV0
    output.UV = (input.UV0 + UVTransform.xy) * UVTransform.zw;
#else
    output.UV = UVTransform.xy * UVTransform.zw;
#endif
#ifdef _COLOR
    output.Color0 = input.Color;
#else
    output.Color0 = 1;
#endif
    output.Color1 = 0;
    output.LightUV0 = 0;
    output.LightUV1 = 0;
    output.LightUV2 = 0;
    output.LightUV3 = 0;
#if defined(_SM2) && !defined(_NO_LIGHTING)
    float3 E = normalize(CameraPosition.xyz - w.xyz);
    float3 P = w.xyz;
    float3 N = output.Normal;
    Lighting l = LightAll(P, N, E, 0, 0, 0, 0);
    l.diffuse += FillLighting(P, N);
    float3 diffuse = l.diffuse * MaterialDiffuse.rgb + MaterialAmbient.rgb * AmbientLight.rgb;
    output.Color0.rgb *= diffuse + MaterialEmissive.rgb;
    output.Color0.a *= MaterialDiffuse.a;
    output.Color1.rgb = l.specular * MaterialSpecular.rgb;
#endif
#if defined(_SM3) && !defined(_NO_LIGHTING)
#ifdef FILL_HERE
    output.Color1.rgb = FillLighting(w.xyz, output.Normal);
#endif
#if (defined(_LIGHT0_TEXTURE) || defined(_LIGHT0_SHADOWMAP)) && (defined(_LIGHT0_SPOT) || defined(_LIGHT0_DIRECTIONAL))
    output.LightUV0 = LightTexCoord(LightMatrices[0], w.xyz);
#endif
#if (defined(_LIGHT1_TEXTURE) || defined(_LIGHT1_SHADOWMAP)) && (defined(_LIGHT1_SPOT) || defined(_LIGHT1_DIRECTIONAL))
    output.LightUV1 = LightTexCoord(LightMatrices[1], w.xyz);
#endif
#if (defined(_LIGHT2_TEXTURE) || defined(_LIGHT2_SHADOWMAP)) && (defined(_LIGHT2_SPOT) || defined(_LIGHT2_DIRECTIONAL))
    output.LightUV2 = LightTexCoord(LightMatrices[2], w.xyz);
#endif
#if (defined(_LIGHT3_TEXTURE) || defined(_LIGHT3_SHADOWMAP)) && (defined(_LIGHT3_SPOT) || defined(_LIGHT3_DIRECTIONAL))
    output.LightUV3 = LightTexCoord(LightMatrices[3], w.xyz);
#endif
#endif
    return output;
}
#endif

#ifdef _PIXEL_SHADER
float4 DepthOutputs(VS_OUTPUT input, float4 color)
{
#if defined(_COLOR_WRITE_DISABLED)
    return float4(0, 0, 0, 1);
#elif defined(_DEPTH_AS_RED)
    return float4(input.ViewPosition.z / RendererData.y, 0, 0, 1);
#elif defined(_VIEW_LENGTH_AS_RED)
    return float4(length(input.WorldPosition - CameraPosition.xyz) / RendererData.y, 0, 0, 1);
#else
    return color;
#endif
}

float4 main(VS_OUTPUT input) : COLOR0
{
    float2 uv = input.UV;
    float3 P = input.WorldPosition;
#ifdef _SM2
    float4 color = input.Color0;
#if defined(_ALBEDO_MAP) && defined(_UV0)
    color *= tex2D(AlbedoMap, uv);
#endif
    float3 specular = input.Color1.rgb;
#ifdef _SPECULAR_MAP
    specular *= tex2D(SpecularMap, uv).rgb;
#endif
#ifdef _ALPHA_TEST
    clip(color.a - 0.8);
#endif
#if defined(_COLOR_WRITE_DISABLED) || defined(_DEPTH_AS_RED) || defined(_VIEW_LENGTH_AS_RED)
    return DepthOutputs(input, color);
#else
    color.rgb += specular;
    color.rgb = ApplyFog(color.rgb, P);
    return color;
#endif
#else
    float3 E = normalize(CameraPosition.xyz - P);
    float3 N = normalize(input.Normal);
#ifdef NORMAL_MAPPING
    float3 T = input.Tangent.xyz;
    float3 B = cross(T, input.Normal) * input.Tangent.w;
    float3x3 frame = float3x3(T, B, input.Normal);
    float4 m = tex2D(NormalMap, uv);
#ifdef _PARALLAX
    float h = m.w * MaterialEmissive.w - MaterialEmissive.w * 0.5;
    float3 e = normalize(mul(frame, E));
    uv -= e.xy * h * e.z;
    m = tex2D(NormalMap, uv);
#endif
    N = normalize(mul(m.xyz * 2 - 1, frame));
#endif
    float4 color = input.Color0;
#ifdef _ALBEDO_MAP
    color *= tex2D(AlbedoMap, uv);
#endif
    color.a *= MaterialDiffuse.a;
#ifdef _ALPHA_TEST
    clip(color.a - 0.8);
#endif
#if defined(_COLOR_WRITE_DISABLED) || defined(_DEPTH_AS_RED) || defined(_VIEW_LENGTH_AS_RED)
    return DepthOutputs(input, color);
#elif defined(_NO_LIGHTING)
    return float4(ApplyFog(color.rgb, P), color.a);
#else
    Lighting l = LightAll(P, N, E, input.LightUV0, input.LightUV1, input.LightUV2, input.LightUV3);
#ifdef FILL_HERE
    l.diffuse += FillLighting(P, N);
#endif
    float3 diffuse = (l.diffuse + input.Color1.rgb) * MaterialDiffuse.rgb + MaterialAmbient.rgb * AmbientLight.rgb;
    float3 specular = l.specular * MaterialSpecular.rgb;
#ifdef _SPECULAR_MAP
    specular *= tex2D(SpecularMap, uv).rgb;
#endif
    float3 emissive = MaterialEmissive.rgb;
#ifdef _EMISSIVE_MAP
    emissive *= tex2D(EmissiveMap, uv).rgb;
#endif
#ifdef _ENVIRONMENT_MAP
    float3 R = 2 * N * dot(N, E) - E;
#ifdef _ENVIRONMENT_CUBE_MAP
    emissive += MaterialAmbient.w * texCUBE(EnvironmentMap, R).rgb;
#else
    emissive += MaterialAmbient.w * tex2D(EnvironmentMap, R.xy * 0.5 + 0.5).rgb;
#endif
#endif
    return float4(ApplyFog(diffuse * color.rgb + specular + emissive, P), color.a);
#endif
#endif
}
#endif
