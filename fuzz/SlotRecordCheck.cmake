skyvexer_fuzz(SlotRecordCheck LIBS velmora_sdk)
