# MAX_LEN: the choosing byte and a slot record (SlotUDID::kMaxSlotRecordBytes).
skyvexer_fuzz(SlotRecordCheck MAX_LEN 4097 LIBS velmora_sdk)
