// The name classifiers that pick a model for a weapon, a piece of armour, a potion or a
// curio: first match wins, names compared lower-cased. Plain functions, so node runs them
// without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { weaponClass, armorClass, potionStyle, curioKey } from '../../assets/web/render/entities.js';

test('weaponClass', () => {
  const cases = [
    ['Garden Spade', 'shovel'], ['Trowel', 'shovel'], ['Rusty Crowbar', 'crowbar'], ['Soup Ladle', 'ladle'],
    ['Pitchfork', 'pitchfork'], ['Broken Bottle', 'bottle'], ['Shiv', 'knife'], ['Kitchen Knife', 'knife'],
    ['Crutch', 'crutch'], ['Battle Axe', 'axe'], ['Hatchet', 'axe'], ['Meat Cleaver', 'axe'],
    ['Mace', 'mace'], ['Morningstar', 'mace'], ['Flail', 'mace'], ['War Hammer', 'hammer'], ['Maul', 'hammer'],
    ['Cudgel', 'hammer'], ['Spiked Club', 'hammer'], ['Mallet', 'hammer'], ['Dagger', 'dagger'], ['Iron Spike', 'dagger'],
    ['Toasting Fork', 'spear'], ['Spear', 'spear'], ['Pike', 'spear'], ['Trident', 'spear'], ['Quarterstaff', 'staff'],
    ['Iron Rod', 'staff'], ['Wand', 'staff'], ['Walking Stick', 'pole'], ['Pole', 'pole'], ['Cane', 'pole'],
    ['Long Sword', 'sword'], ['', 'sword'], [undefined, 'sword'],
    // First match wins: a clubbed axe is an axe, a spiked mace a mace.
    ['Axe Club', 'axe'], ['Spiked Mace', 'mace'],
  ];
  for (const [name, want] of cases) assert.equal(weaponClass(name), want, name);
});

test('armorClass', () => {
  const cases = [['Plate Mail', 'plate'], ['Chain Mail', 'chain'], ['Ring Mail', 'ring'], ['Scale Mail', 'chain'],
    ['Splint Mail', 'chain'], ['Banded Mail', 'chain'], ['Leather Armor', 'leather'], ['Padded Jerkin', 'leather'],
    ['Plated Chain', 'plate'], [null, 'leather']];
  for (const [name, want] of cases) assert.equal(armorClass(name), want, name);
});

test('potion style', () => {
  const cases = [
    ['Potion of Full Healing', 'round', '#e8b830'], ['Potion of Vitality', 'tall', '#c83cc8'],
    ['Potion of Vigor', 'flask', '#d42a2a'], ['Healing Potion', 'round', '#e8788c'], ['Murky Potion', 'flask', '#4c9a34'],
    ['Potion of Poison', 'flask', '#4c9a34'], ['Fizzy Potion', 'round', '#3a6ee0'],
  ];
  for (const [name, shape, color] of cases) assert.deepEqual(potionStyle(name), { shape, color }, name);
});

test('curio names', () => {
  const cases = [['Begging bowl', 'bowl'], ['Sack of night soil', 'sack'], ['Sack of flour', 'sack'], ['Bag of soot', 'bag'],
    ['Bundle of kindling', 'kindling'], ['Lump of clay', 'clay'], ['Iron tongs', 'tongs'], ['Barrel hoop', 'hoop'],
    ['Scrap of hide', 'hide'], ['Tarnished locket', 'locket'], ['BEGGING BOWL', 'bowl'], ['Begging bowl, cracked', 'trinket'],
    ['Odd pebble', 'trinket']];
  for (const [name, want] of cases) assert.equal(curioKey(name), want, name);
});
