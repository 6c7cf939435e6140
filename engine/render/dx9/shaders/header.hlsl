// Common header of every shader: vertex input by element symbol, the shared constant registers and
// the shared functions. Matrices are packed as Direct3D 9 packs them by default: register cN holds a
// column, and a matrix M transforms a column vector v as mul(M, v).
#pragma pack_matrix(column_major)

float4 RendererData : register(c0);     // x time, y far plane, zw half-texel offset
float4 FogOptions : register(c1);       // x start, y end, z height of full vertical fog, w where it begins
float4 FogColor : register(c2);
float4 VerticalFogColor : register(c3);
float4 CameraPosition : register(c4);

#ifdef _VERTEX_SHADER
float4x4 View : register(c5);
float4x4 Projection : register(c9);
float4x4 World : register(c13);
// Only skinned and per-instance bone shaders declare the bone rows: other shaders use c111 on.
#if defined(_SKIN) || defined(_SECONDARY_1XFLOAT1)
#define HAS_BONES 1
float4 Skin[144] : register(c111);      // three rows of a 3 x 4 matrix per bone
#endif

struct VS_INPUT
{
#ifdef _POSITION
    float3 Position : POSITION;
#endif
#ifdef _NORMAL
    float3 Normal : NORMAL;
#endif
#ifdef _TANGENT
    float4 Tangent : TANGENT;
#endif
#ifdef _COLOR
    float4 Color : COLOR0;
#endif
#ifdef _COLOR2
    float4 Color2 : COLOR1;
#endif
#ifdef _UV0
    float2 UV0 : TEXCOORD0;
#endif
#ifdef _UV1
    float2 UV1 : TEXCOORD1;
#endif
#ifdef _UV2
    float2 UV2 : TEXCOORD2;
#endif
#ifdef _UV3
    float2 UV3 : TEXCOORD3;
#endif
#ifdef _SKIN
    float4 Indices : INDICES;
    float4 Weights : WEIGHTS;
#endif
#ifdef _SECONDARY_1XFLOAT1
    float Secondary0 : TEXCOORD3;
#endif
#ifdef _SECONDARY_1XFLOAT4
    float4 Secondary0 : TEXCOORD3;
#endif
#if defined(_SECONDARY_2XFLOAT4) || defined(_SECONDARY_3XFLOAT4) || defined(_SECONDARY_4XFLOAT4)
    float4 Secondary0 : TEXCOORD3;
    float4 Secondary1 : TEXCOORD4;
#endif
#if defined(_SECONDARY_3XFLOAT4) || defined(_SECONDARY_4XFLOAT4)
    float4 Secondary2 : TEXCOORD5;
#endif
#ifdef _SECONDARY_4XFLOAT4
    float4 Secondary3 : TEXCOORD6;
#endif
};

#ifdef HAS_BONES
// The rows of bone b applied to p (a position with w 1, or a direction with w 0).
float3 SkinBone(float4 p, float b)
{
    int row = int(b) * 3;
    return float3(dot(Skin[row], p), dot(Skin[row + 1], p), dot(Skin[row + 2], p));
}

float3 SkinPoint(float4 p, float4 indices, float4 weights)
{
    return SkinBone(p, indices.x) * weights.x + SkinBone(p, indices.y) * weights.y
         + SkinBone(p, indices.z) * weights.z + SkinBone(p, indices.w) * weights.w;
}
#endif

// The vertex's model-space position, skinned with SKIN.
float4 ModelPosition(VS_INPUT input)
{
#ifdef _POSITION
    float4 p = float4(input.Position, 1);
#else
    float4 p = float4(0, 0, 0, 1);
#endif
#ifdef _SKIN
    p = float4(SkinPoint(p, input.Indices, input.Weights), 1);
#endif
    return p;
}

// The world position of a model-space position, with the secondary (per-instance) transforms.
float4 WorldPosition(VS_INPUT input, float4 p)
{
    float4 w = mul(World, p);
#ifdef _SECONDARY_1XFLOAT1
    w = float4(SkinBone(float4(w.xyz, 1), input.Secondary0), 1);
#endif
#ifdef _SECONDARY_4XFLOAT4
    w = mul(float4(w.xyz, 1), float4x4(input.Secondary0, input.Secondary1, input.Secondary2, input.Secondary3));
#endif
    return w;
}
#endif

float3 ApplyFog(float3 color, float3 worldPosition)
{
#ifdef _VERTICAL_FOG
    float vertical = saturate((FogOptions.w - worldPosition.y) / (FogOptions.w - FogOptions.z));
    color = lerp(color, VerticalFogColor.xyz, vertical);
#endif
#ifdef _FOG
    float distance = length(CameraPosition.xyz - worldPosition);
    float fog = saturate(1 - (FogOptions.y - distance) / (FogOptions.y - FogOptions.x));
    color = lerp(color, FogColor.xyz, fog);
#endif
    return color;
}

float Attenuation(float distance, float range)
{
    return 1 - min(distance / range, 1);
}

// Light texture coordinates of a world position under a light matrix, for a projected lookup
// (divided by w): u from 0 at the light's left edge, v from 0 at its top edge, so that they fall
// in [0, 1] under any addressing.
float4 LightTexCoord(float4x4 light, float3 worldPosition)
{
    float4 r = mul(light, float4(worldPosition, 1));
    r.x = r.x * 0.5 + 0.5 * r.w;
    r.y = 0.5 * r.w - 0.5 * r.y;
    return r;
}
#line 1
