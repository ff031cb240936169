-- Wireshark and tshark dissector for port link traces (pcapng, link type LINKTYPE_USER12,
-- 159), as port-host --record, port-tap --record and port-bench --record write them:
--   tshark -X lua_script:portlink.lua -r trace.pcapng -T fields -e portlink.port -e portlink.value
-- One packet is one access, stamped with the time it was asked; its 20 bytes are the
-- link's 12-byte record as it stood answered and the nanoseconds until the answer.
local portlink = Proto("portlink", "Port link access")

local directions = { [0] = "read", [1] = "write" }
local registers = { [0x378] = "data", [0x379] = "status", [0x37a] = "control" }

local f = portlink.fields
f.direction = ProtoField.uint8("portlink.direction", "Direction", base.DEC, directions)
f.write = ProtoField.bool("portlink.write", "Write")
f.index = ProtoField.uint8("portlink.index", "Port index", base.DEC)
f.port = ProtoField.uint16("portlink.port", "Port", base.HEX, registers)
f.write_value = ProtoField.uint8("portlink.write_value", "Write value", base.HEX)
f.read_value = ProtoField.uint8("portlink.read_value", "Read value", base.HEX)
f.value = ProtoField.uint8("portlink.value", "Value", base.HEX)
f.span = ProtoField.int64("portlink.span", "Span", base.DEC)
f.took_ns = ProtoField.uint64("portlink.took_ns", "Asked to answered (ns)", base.DEC)

local expert_short = ProtoExpert.new("portlink.short", "Access shorter than 20 bytes",
  expert.group.MALFORMED, expert.severity.ERROR)
portlink.experts = { expert_short }

function portlink.dissector(buffer, pinfo, tree)
  pinfo.cols.protocol = "PORTLINK"
  local item = tree:add(portlink, buffer())
  if buffer:len() < 20 then
    item:add_proto_expert_info(expert_short)
    return
  end
  local direction = buffer(0, 1):uint()
  local index = buffer(1, 1):uint()
  local port = 0x378 + index
  local is_write = direction == 1
  local value_range = is_write and buffer(2, 1) or buffer(3, 1)
  item:add(f.direction, buffer(0, 1))
  item:add(f.write, buffer(0, 1), is_write)
  item:add(f.index, buffer(1, 1))
  item:add(f.port, buffer(1, 1), port)
  item:add(f.write_value, buffer(2, 1))
  item:add(f.read_value, buffer(3, 1))
  item:add(f.value, value_range)
  item:add_le(f.span, buffer(4, 8))
  item:add_le(f.took_ns, buffer(12, 8))
  local took = buffer(12, 8):le_uint64():tonumber()
  pinfo.cols.info = string.format("%s 0x%03x %s 0x%02x (answered after %.3f us)",
    directions[direction] or tostring(direction), port, is_write and "<-" or "->",
    value_range:uint(), took / 1000)
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER12, portlink)
