// The shader particle: every particle a quad whose place, size and colour follow in closed form
// from the system's settings (c20-c29), the instance's time and the quad's random word (the COLOR
// element). Ranges r are used as fmod(value, 2r + 0.001) - r; every fmod argument is positive.
float4 ParticleUV : register(c20);             // xy UVOffset, zw UVScale
float4 ParticleSpeed : register(c21);          // xyz Speed, w LifeTime
float4 ParticleAcceleration : register(c22);   // xyz Acceleration, w RotSpeed
float4 ParticleRange : register(c23);          // xyz CreationRange, w instance time
float4 ParticleStartColor : register(c24);
float4 ParticleEndColor : register(c25);
float4 ParticleColorRandom : register(c26);
float4 ParticleSpeedRandom : register(c27);    // xyz SpeedRandom, w start size
float4 ParticleAccelRandom : register(c28);    // xyz AccelerationRandom, w end size
float4 ParticleRotRandom : register(c29);      // x RotSpeedRand
sampler2D ParticleMap : register(s0);

struct PARTICLE_OUTPUT
{
    float4 Position : SV_Position;
    float4 Color : COLOR0;
    float2 UV : TEXCOORD0;
};

#ifdef _VERTEX_SHADER
float RandomIn(float value, float range)
{
    return fmod(value, 2 * range + 0.001) - range;
}

float3 RandomIn3(float3 value, float3 range)
{
    return float3(RandomIn(value.x, range.x), RandomIn(value.y, range.y), RandomIn(value.z, range.z));
}

float4 RandomIn4(float4 value, float4 range)
{
    return float4(RandomIn3(value.xyz, range.xyz), RandomIn(value.w, range.w));
}

PARTICLE_OUTPUT main(VS_INPUT input)
{
    PARTICLE_OUTPUT output;
    float4 c = input.Color;
    float2 uv = input.UV0;
    float t0 = c.x + 255 * c.y + 512 * c.z + 1024 * c.w;
    float t1 = 255 * c.x + 512 * c.y + 1024 * c.z + c.w;
    float t2 = 512 * c.x + 1024 * c.y + c.z + 255 * c.w;

    float life = max(ParticleSpeed.w, 0) + 0.001;
    float age = fmod(ParticleRange.w + fmod(t0 * t1 + t2, life), life);
    float f = age / life;

    float3 velocity = ParticleSpeed.xyz + RandomIn3(float3(871 * c.x + 458 * c.y + 917 * c.z + 156 * c.w,
                                                           434 * c.x + 254 * c.y + 882 * c.z + 452 * c.w,
                                                           241 * c.x + 784 * c.y + 564 * c.z + 745 * c.w),
                                                    ParticleSpeedRandom.xyz);
    float3 acceleration = ParticleAcceleration.xyz + RandomIn3(float3(34 * c.x + 456 * c.y + 865 * c.z + 785 * c.w,
                                                                      47 * c.x + 875 * c.y + 278 * c.z + 548 * c.w,
                                                                      845 * c.x + 211 * c.y + 654 * c.z + 315 * c.w),
                                                               ParticleAccelRandom.xyz);
    float size = (1 - f) * ParticleSpeedRandom.w + f * ParticleAccelRandom.w;
    float4 color = (1 - f) * ParticleStartColor + f * ParticleEndColor +
                   RandomIn4(float4(2312 * c.x + 23 * c.y + 44 * c.z + 324 * c.w,
                                    543 * c.x + 3875 * c.y + 768 * c.z + 442 * c.w,
                                    324 * c.x + 231 * c.y + 331 * c.z + 3345 * c.w,
                                    321 * c.x + 44 * c.y + 656 * c.z + 234 * c.w),
                             ParticleColorRandom);

    float3 start = RandomIn3(float3(t0 + t1 * t2, t1 + t1 * t0, t2 + t0 * t1), ParticleRange.xyz);
    float3 position = start + age * velocity + (0.5 * age * age) * acceleration;
    float4 world = mul(World, float4(position, 1));
    float2 corner = (2 * uv - 1) * size;
#ifdef _BILLBOARD_Y
    float3 across = normalize(cross(float3(0, 1, 0), normalize(world.xyz - CameraPosition.xyz)));
    float3 placed = world.xyz + across * corner.x + float3(0, 1, 0) * corner.y;
    float4 view = mul(View, float4(placed, 1));
#else
    float4 view = mul(View, float4(world.xyz, 1));
    view.xy += corner;
#endif
    output.Position = mul(Projection, float4(view.xyz, 1));
    output.Color = color;
    output.UV = (uv + ParticleUV.xy) * ParticleUV.zw;
    return output;
}
#endif

#ifdef _PIXEL_SHADER
float4 main(PARTICLE_OUTPUT input) : COLOR0
{
    float4 color = input.Color;
#ifdef _TEXTURE
    color *= tex2D(ParticleMap, input.UV);
#endif
    return color;
}
#endif
