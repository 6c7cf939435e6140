// The basic shader: unlit, a colour times the vertex colour and an optional diffuse texture.
float4 UVTransform : register(c44);     // xy offset, zw scale
float4 Diffuse : register(c45);
sampler2D DiffuseMap : register(s0);

struct VS_OUTPUT
{
    float4 Position : SV_Position;
    float4 Color : COLOR0;
    float2 UV : TEXCOORD0;
    float3 WorldPosition : TEXCOORD1;
    float3 ViewPosition : TEXCOORD2;
};

#ifdef _VERTEX_SHADER
VS_OUTPUT main(VS_INPUT input)
{
    VS_OUTPUT output;
    float4 p = ModelPosition(input);
    float4 w = WorldPosition(input, p);
    float4 v = mul(View, float4(w.xyz, 1));
#ifdef _PRETRANSFORMED
    output.Position = p;
#else
    output.Position = mul(Projection, float4(v.xyz, 1));
#endif
    output.Color = Diffuse;
#ifdef _COLOR
    output.Color *= input.Color;
#endif
#ifdef _UV0
    output.UV = (input.UV0 + UVTransform.xy) * UVTransform.zw;
#else
    output.UV = float2(0, 0);
#endif
    output.WorldPosition = w.xyz;
    output.ViewPosition = v.xyz;
    return output;
}
#endif

#ifdef _PIXEL_SHADER
float4 main(VS_OUTPUT input) : COLOR0
{
    float4 color = input.Color;
#ifdef _TEXTURE
    color *= tex2D(DiffuseMap, input.UV);
#endif
#ifdef _ALPHA_TEST
    clip(color.a - 0.8);
#endif
#if defined(_COLOR_WRITE_DISABLED)
    return float4(0, 0, 0, 1);
#elif defined(_DEPTH_AS_RED)
    return float4(input.ViewPosition.z / RendererData.y, 0, 0, 1);
#elif defined(_VIEW_LENGTH_AS_RED)
    return float4(length(input.WorldPosition - CameraPosition.xyz) / RendererData.y, 0, 0, 1);
#else
    color.rgb = ApplyFog(color.rgb, input.WorldPosition);
    return color;
#endif
}
#endif
