-- The engine's script library: the metatables behind object tables, attribute arrays, result
-- arrays, structs and vectors, and the struct helpers. Packed into the program at build time and
-- run once when the script state is made.
--
-- The C functions take the object, the address and the size from the engine's own userdata
-- ("__udata" of a table, "__ptr" of a struct); the other fields are there for scripts to read.

local G = _G
local rawget, rawset, tostring, tonumber, type, pairs = rawget, rawset, tostring, tonumber, type, pairs

-- The global that holds an object's locals table.
local function LocalsName(t)
    return "__" .. tostring(rawget(t, "__ptr"))
end

-- 1. Objects (and the globals table, which carries the script kernel's identity).
__TessalyMetatable = {}

-- An object table that reads methods more than once gets a metatable of its own that answers the
-- kept call functions of its methods from a table (_objectIndex makes the way back here); other keys
-- come here.
local function ObjectIndex(t, key)
    local code, method = _isatt(t, key)
    if code == 1 then
        return _get(t, key)
    elseif code == 0 then
        -- Methods of ordinary objects come with their call function, made once per object.
        return method or function(...) return _call(t, key, ...) end
    elseif code == -2 then
        return rawget(t, key)
    elseif code == -3 then
        return this[key]
    elseif code == -4 then
        return function(...) return this[key](...) end
    elseif key == "_L" then
        local name = LocalsName(t)
        local locals = rawget(G, name)
        if locals == nil then
            locals = {}
            rawset(G, name, locals)
            _addLocals(t)
        end
        return locals
    end
    _log(tostring(key) .. ' not found')
    return nil
end
__TessalyMetatable.__index = _objectIndex(ObjectIndex)

-- 2.
__TessalyMetatable.__newindex = function(t, key, value)
    local code = _isatt(t, key)
    if code == 1 then
        _set(t, key, value)
    elseif code == 0 or code == -4 then
        _log(tostring(key) .. ' is a function')
    elseif code == -2 then
        if type(value) == "function" then
            rawset(t, key, value)
        else
            rawset(t, key, _Copy(value))
        end
    elseif code == -3 then
        this[key] = value
    elseif key == "_L" then
        rawset(G, LocalsName(t), value)
    else
        _log(tostring(key) .. ' not found')
    end
end

-- 3. The userdata that holds an object reference.
__ObjectGC = { __gc = function(u) _gc(u) end }

-- 4. Array attributes of objects, indexed from 0.
__TessalyAttribArrayMetatable = {
    __index = function(t, key)
        if key == 'size' then
            return function() return _getAttribArrSize(t) end
        end
        return _getAttribArr(t, key)
    end,
    __newindex = function(t, key, value) _setAttribArr(t, key, value) end,
}

-- 5. List results of methods.
__TessalyArrayMetatable = {
    __index = function(t, key)
        if key == 'size' then
            return function() return rawget(t, "__size") end
        end
        return rawget(t, key)
    end,
    __newindex = function(t, key, value) rawset(t, key, value) end,
}

-- 6. Structs.
if _getStruct then
    __TessalyStructMetatable = {
        __index = function(t, key) return _getStruct(rawget(t, "__ptr"), key) end,
        __newindex = function(t, key, value) _setStruct(rawget(t, "__ptr"), key, value) end,
    }

    function __addStructValue(struct, val)
        if type(val) ~= "table" or rawget(val, "__type_hint") ~= nil then
            return
        end
        for k, v in pairs(val) do
            if type(v) == "table" and rawget(v, "__type_hint") == nil then
                local nested = Struct()
                __addStructValue(nested, v)
                struct[k] = nested
            else
                struct[k] = v
            end
        end
    end

    function StructFromTable(t)
        if t == nil then
            return Struct()
        elseif type(t) == "table" and rawget(t, "__type_hint") == nil then
            local struct = Struct()
            __addStructValue(struct, t)
            return struct
        end
        _log("error creating struct")
        return _Struct()
    end

    __StructDestructor = { __gc = function(u) _gcStruct(u) end }
end

-- 7. Vectors and quaternions: bound ones are views of an object's storage, unbound ones values.
__TessalyVectorMetatable = {}
local V = __TessalyVectorMetatable

V.__index = function(t, key)
    if rawget(t, "__udata") then
        return _getVector(t, key)
    end
    return nil
end

V.__newindex = function(t, key, value)
    if rawget(t, "__udata") then
        _setVector(t, key, value)
    else
        rawset(t, key, value)
    end
end

local function HasX(v)
    return type(v) == "table" and v.x ~= nil
end

-- The four-component result of op applied componentwise; missing components count as 0.
local function Arithmetic(op)
    return function(a, b)
        local na, nb = tonumber(a), tonumber(b)
        if na then
            return Vector4(op(na, b.x or 0), op(na, b.y or 0), op(na, b.z or 0), op(na, b.w or 0))
        elseif nb then
            return Vector4(op(a.x or 0, nb), op(a.y or 0, nb), op(a.z or 0, nb), op(a.w or 0, nb))
        elseif HasX(a) and HasX(b) then
            return Vector4(op(a.x or 0, b.x or 0), op(a.y or 0, b.y or 0), op(a.z or 0, b.z or 0),
                           op(a.w or 0, b.w or 0))
        elseif HasX(a) then
            return a
        end
        return b
    end
end

V.__add = Arithmetic(function(a, b) return a + b end)
V.__sub = Arithmetic(function(a, b) return a - b end)
V.__mul = Arithmetic(function(a, b) return a * b end)
V.__div = Arithmetic(function(a, b) return a / b end)

V.__pow = function(a, n)
    local e = tonumber(n)
    if e then
        return Vector4((a.x or 0) ^ e, (a.y or 0) ^ e, (a.z or 0) ^ e, (a.w or 0) ^ e)
    end
    return a
end

V.__unm = function(a)
    return Vector4(-(a.x or 0), -(a.y or 0), -(a.z or 0), -(a.w or 0))
end

local function AllComponents(a, b, test)
    return test(a.x or 0, b.x or 0) and test(a.y or 0, b.y or 0) and test(a.z or 0, b.z or 0)
        and test(a.w or 0, b.w or 0)
end

V.__eq = function(a, b) return AllComponents(a, b, function(p, q) return p == q end) end
V.__lt = function(a, b) return AllComponents(a, b, function(p, q) return p < q end) end
V.__le = function(a, b) return AllComponents(a, b, function(p, q) return p <= q end) end
