#pragma once
// The six transfer kinds every persistent class runs its Transfer routine with.
class SequentialBinaryWriter;
class SequentialBinaryReader;
class SwappedBinaryReader;
class TypeTreeBuilder;
class TypeTreeMatchingReader;
class PPtrRemapper;
