// The add-in library holds no code of its own: it is the kit (xlAutoOpen,
// xlAutoClose, xlAutoRemove, xlwGenDoc) and the worksheet layer (the entry
// points and the static objects that describe the functions).
